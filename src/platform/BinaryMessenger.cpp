/*
 * Keeps one handler per channel name and delivers each `send` in two queued hops: one runs the
 * handler, the other runs the reply callback. Each hop holds a QPointer and ends silently if the
 * messenger has been destroyed by then.
 */
#include "BinaryMessenger.h"

#include <QPointer>

namespace zuno::platform {

BinaryMessenger::BinaryMessenger(QObject *parent) : QObject(parent) {}

void BinaryMessenger::setMessageHandler(const QString &channel, Handler handler)
{
    // An empty handler removes the entry, so `hasHandler` reports false afterwards.
    if (handler)
        m_handlers.insert(channel, std::move(handler));
    else
        m_handlers.remove(channel);
}

bool BinaryMessenger::hasHandler(const QString &channel) const
{
    return m_handlers.contains(channel);
}

void BinaryMessenger::send(const QString &channel, const QByteArray &message, Reply onReply)
{
    QPointer<BinaryMessenger> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, channel, message, onReply = std::move(onReply)]() {
            if (!self)
                return;
            // The reply is queued again even when the handler answers synchronously, so `onReply`
            // never runs inside the handler's call stack.
            auto deliverReply = [self, onReply](const QByteArray &reply) {
                if (!onReply || !self)
                    return;
                QMetaObject::invokeMethod(self.data(), [onReply, reply]() { onReply(reply); },
                                          Qt::QueuedConnection);
            };
            const auto it = self->m_handlers.constFind(channel);
            if (it == self->m_handlers.constEnd()) {
                // A channel with no handler is answered with an empty array.
                deliverReply(QByteArray());
                return;
            }
            // Copy: the handler may replace itself while it runs.
            const Handler handler = it.value();
            handler(message, deliverReply);
        },
        Qt::QueuedConnection);
}

} // namespace zuno::platform
