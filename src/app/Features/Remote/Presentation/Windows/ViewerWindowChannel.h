#pragma once

#include "ViewerDetachedSession.h"

#include <QObject>

#include <functional>

namespace zuno {

class AppContext;

// The window side of detached viewer sessions: opening a session in a window of
// its own, and handing it back to the main window over the window channel
// "zuno.viewer.window.bridge". One per window instance. Window arguments and
// payloads carry the session password and are never logged.
class ViewerWindowChannel : public QObject {
    Q_OBJECT
public:
    explicit ViewerWindowChannel(AppContext &context, QObject *parent = nullptr);

    // Creates and shows a window for `session`; false when it could not be made.
    bool openDetachedWindow(const ViewerDetachedSession &session);
    // Sends the session to the main window; `delivered` runs once it was taken.
    void returnSessionToMainWindow(const ViewerDetachedSession &session, std::function<void()> delivered = {});
    // Installs the handler of returned sessions, at most once per window.
    void ensureMainWindowHandler();

signals:
    void sessionReturned(const zuno::ViewerDetachedSession &session);

private:
    AppContext &m_context;
    bool m_handlerInstalled = false;
};

} // namespace zuno
