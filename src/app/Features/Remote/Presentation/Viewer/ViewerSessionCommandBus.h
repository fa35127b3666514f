#pragma once

#include <QObject>
#include <QString>

namespace zuno {

enum class ViewerSessionCommand { sendFile, toggleRecord };

struct ViewerSessionCommandEvent {
    QString id; // the target session's id
    ViewerSessionCommand command = ViewerSessionCommand::sendFile;
};

// Carries the tab and window buttons' commands ("send a file", "toggle the
// recording") to the session pane they name. One per window; every pane
// listens and acts only on events with its own id. UI thread only.
class ViewerSessionCommandBus : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void send(const QString &id, ViewerSessionCommand command) { emit commandSent({id, command}); }
    Q_INVOKABLE void sendFile(const QString &id) { send(id, ViewerSessionCommand::sendFile); }
    Q_INVOKABLE void toggleRecord(const QString &id) { send(id, ViewerSessionCommand::toggleRecord); }

signals:
    void commandSent(const zuno::ViewerSessionCommandEvent &event);
};

} // namespace zuno
