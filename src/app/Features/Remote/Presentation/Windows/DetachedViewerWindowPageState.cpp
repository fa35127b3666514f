/*
 * Registers the "detachedViewer" page controller, which builds the page from the window's
 * "session" argument, and implements that page. The page keeps its own copy of the session. Each
 * pane state change copies a non-empty resume token into that copy, so currentSession() carries
 * the newest token even after the pane is gone. The session goes back through the window channel
 * either from returnToMainWindow(), whose callback closes the window, or from dispose() (also run
 * by the destructor). A shared m_returned flag lets only the first of these send. Window actions
 * go through the platform WindowController and do nothing when there is none.
 */
#include "DetachedViewerWindowPageState.h"

#include "ViewerWindowChannel.h"

#include "Core/AppContext.h"
#include "Features/Remote/Presentation/Viewer/ViewerSessionCommandBus.h"
#include "Features/Remote/Presentation/Viewer/ViewerSessionPaneState.h"
#include "platform/WindowController.h"

#include <QJsonValue>
#include <QLoggingCategory>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcDetachedViewer, "zuno.remote.detached")

namespace {

// The page of a detached window; "session" is the JSON form of the session the
// window was started with.
const zuno::AppContext::ControllerRegistration detachedViewerController(
    "detachedViewer", [](zuno::AppContext &ctx, QObject *owner, const QVariantMap &args) -> QObject * {
        // The variant is turned into JSON. fromDynamic yields nothing for a non-object or for a
        // missing id, code or password, and then no page is built.
        const auto session =
            zuno::ViewerDetachedSession::fromDynamic(QJsonValue::fromVariant(args.value(QStringLiteral("session"))));
        if (!session) {
            qCWarning(lcDetachedViewer) << "[DetachedViewer] no complete session for the page";
            return nullptr;
        }
        return new zuno::DetachedViewerWindowPageState(ctx, *session, owner);
    });

} // namespace

namespace zuno {

DetachedViewerWindowPageState::DetachedViewerWindowPageState(AppContext &context, ViewerDetachedSession session,
                                                             QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_session(std::move(session))
{
}

DetachedViewerWindowPageState::~DetachedViewerWindowPageState()
{
    dispose();
}

QString DetachedViewerWindowPageState::formatHostCode(const QString &text)
{
    static const QRegularExpression sevenDigits(QStringLiteral("^\\d{7}$"));
    if (!sevenDigits.match(text).hasMatch())
        return text;
    // "1234567" becomes "1" + " " + "234" + " " + "567" = "1 234 567".
    return text.left(1) + QLatin1Char(' ') + text.mid(1, 3) + QLatin1Char(' ') + text.mid(4, 3);
}

ViewerDetachedSession DetachedViewerWindowPageState::currentSession() const
{
    ViewerDetachedSession session = m_session;
    // An empty token from the pane never replaces one already held.
    if (m_pane && !m_pane->resumeToken().isEmpty())
        session.resumeToken = m_pane->resumeToken();
    return session;
}

void DetachedViewerWindowPageState::start()
{
    if (platform::WindowController *window = m_context.environment().window)
        window->setTitle(windowTitle());
}

void DetachedViewerWindowPageState::setPane(QObject *pane)
{
    // Unhooks the previous pane, so its state changes no longer write into this session.
    if (m_pane)
        disconnect(m_pane, nullptr, this, nullptr);
    m_pane = qobject_cast<ViewerSessionPaneState *>(pane);
    if (!m_pane)
        return;
    // Keep the newest approval token, so that it survives the pane going first.
    connect(m_pane, &ViewerSessionPaneState::stateChanged, this, [this]() {
        if (m_pane && !m_pane->resumeToken().isEmpty())
            m_session.resumeToken = m_pane->resumeToken();
    });
}

void DetachedViewerWindowPageState::returnToMainWindow()
{
    if (m_returned)
        return;
    m_returned = true;
    // The flag is set before sending, so a second click during delivery does nothing.
    emit returnedChanged();
    qCInfo(lcDetachedViewer) << "[DetachedViewer] giving the session back to the main window";
    // The delivery callback may run after the page is destroyed or disposed. In either case it
    // must not close the window.
    QPointer<DetachedViewerWindowPageState> self(this);
    m_context.viewerWindowChannel().returnSessionToMainWindow(currentSession(), [self]() {
        if (!self || self->m_disposed)
            return;
        if (platform::WindowController *window = self->m_context.environment().window)
            window->close();
    });
}

void DetachedViewerWindowPageState::toggleWindowMaximize()
{
    platform::WindowController *window = m_context.environment().window;
    if (!window)
        return;
    if (window->isMaximized())
        window->unmaximize();
    else
        window->maximize();
}

void DetachedViewerWindowPageState::startWindowDrag()
{
    if (platform::WindowController *window = m_context.environment().window)
        window->startDragging();
}

void DetachedViewerWindowPageState::sendFile()
{
    // Commands are addressed by the session id alone.
    m_context.viewerCommandBus().send(m_session.id, ViewerSessionCommand::sendFile);
}

void DetachedViewerWindowPageState::toggleRecord()
{
    m_context.viewerCommandBus().send(m_session.id, ViewerSessionCommand::toggleRecord);
}

void DetachedViewerWindowPageState::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    // If returnToMainWindow already sent the session, it is not sent a second time.
    if (m_returned)
        return;
    m_returned = true;
    // Closed some other way (the system's close button, the process ending):
    // the session still goes back; nothing waits for the delivery.
    m_context.viewerWindowChannel().returnSessionToMainWindow(currentSession());
}

} // namespace zuno
