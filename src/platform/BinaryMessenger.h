#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

namespace zuno::platform {

// One messenger per window: named channels carrying encoded messages between the
// application logic and the runner's plugins (or between windows' bridges).
// Delivery is always asynchronous: a message is handed to its handler from the
// event loop of the messenger's thread, and the reply comes back the same way, so
// callers never re-enter themselves. Messages to one channel keep their order.
class BinaryMessenger : public QObject {
    Q_OBJECT
public:
    // reply(empty array) means "no handler" on the receiving side.
    using Reply = std::function<void(const QByteArray &)>;
    using Handler = std::function<void(const QByteArray &message, Reply reply)>;

    explicit BinaryMessenger(QObject *parent = nullptr);

    // Installs (or with an empty handler removes) the handler of `channel`.
    void setMessageHandler(const QString &channel, Handler handler);
    bool hasHandler(const QString &channel) const;

    // Sends `message` to the handler of `channel`; `onReply` (optional) gets the
    // encoded reply, or an empty array when nobody handles the channel.
    void send(const QString &channel, const QByteArray &message, Reply onReply = {});

private:
    QHash<QString, Handler> m_handlers;
};

} // namespace zuno::platform
