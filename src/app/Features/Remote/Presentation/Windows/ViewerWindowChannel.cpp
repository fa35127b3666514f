/*
 * Moves viewer sessions between windows through the environment's MultiWindowHost and messenger.
 * openDetachedWindow creates a window whose arguments carry the session. returnSessionToMainWindow
 * calls the return method on the other windows. The main window installs a handler once, and it
 * emits sessionReturned for each complete session received.
 */
#include "ViewerWindowChannel.h"

#include "ViewerWindowBridge.h"

#include <QPointer>

#include "Core/AppContext.h"
#include "platform/MethodChannel.h"
#include "platform/MultiWindowHost.h"

#include <QJsonObject>
#include <QTimer>

namespace zuno {

ViewerWindowChannel::ViewerWindowChannel(AppContext &context, QObject *parent) : QObject(parent), m_context(context) {}

bool ViewerWindowChannel::openDetachedWindow(const ViewerDetachedSession &session)
{
    platform::MultiWindowHost *host = m_context.environment().multiWindow;
    if (!host)
        return false;
    // An empty result from createWindow counts as failure.
    return !host->createWindow(ViewerWindowBridge::buildWindowArguments(session)).isEmpty();
}

void ViewerWindowChannel::returnSessionToMainWindow(const ViewerDetachedSession &session, std::function<void()> delivered)
{
    platform::MultiWindowHost *host = m_context.environment().multiWindow;
    if (!host) {
        // With no host, nothing is sent but the callback still runs on a later event-loop turn, as
        // it would after a real delivery. Because it is tied to this object, it is dropped if the
        // channel is destroyed first.
        if (delivered)
            QTimer::singleShot(0, this, delivered);
        return;
    }
    // The payload is the session's JSON as a variant map, sent along with this window's id.
    host->invokeOnOtherWindows(m_context.environment().windowId, ViewerWindowBridge::kChannelName,
                               ViewerWindowBridge::kReturnSessionMethod, session.toJson().toVariantMap(),
                               std::move(delivered));
}

void ViewerWindowChannel::ensureMainWindowHandler()
{
    // The flag is only set once a messenger exists, so a call made before then is retried later.
    if (m_handlerInstalled || !m_context.environment().messenger)
        return;
    m_handlerInstalled = true;
    platform::MethodChannel channel(m_context.environment().messenger, ViewerWindowBridge::kChannelName);
    QPointer<ViewerWindowChannel> self(this);
    channel.setMethodCallHandler([self](const platform::MethodCall &call, platform::MethodReply reply) {
        // One-way channel: every call is taken; only a complete session is acted on.
        reply(platform::MethodResult::success());
        if (!self || call.method != ViewerWindowBridge::kReturnSessionMethod)
            return;
        // An incomplete session is dropped without any signal.
        if (const auto session = ViewerDetachedSession::fromDynamic(QJsonValue::fromVariant(call.arguments)))
            emit self->sessionReturned(*session);
    });
}

} // namespace zuno
