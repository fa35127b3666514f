#include "InputInjectorPlugin.h"

#include "platform/BinaryMessenger.h"

#include <QPointer>
#include <QThread>

namespace zuno::runner {

using platform::MethodCall;
using platform::MethodReply;
using platform::MethodResult;

InputInjectorPlugin *InputInjectorPlugin::registerWith(platform::BinaryMessenger *messenger)
{
    return registerWith(messenger, createPlatformInjectorBackend());
}

InputInjectorPlugin *InputInjectorPlugin::registerWith(platform::BinaryMessenger *messenger,
                                                       std::unique_ptr<InjectorBackend> backend)
{
    Q_ASSERT(messenger);
    Q_ASSERT(backend);
    return new InputInjectorPlugin(messenger, std::move(backend));
}

InputInjectorPlugin::InputInjectorPlugin(platform::BinaryMessenger *messenger,
                                         std::unique_ptr<InjectorBackend> backend)
    : QObject(messenger), m_core(std::move(backend)), m_channel(messenger, channelName())
{
    // The handler may outlive the plugin (it stays installed on the
    // messenger); once the plugin is gone it answers like a missing receiver.
    QPointer<InputInjectorPlugin> self(this);
    m_channel.setMethodCallHandler([self](const MethodCall &call, MethodReply reply) {
        if (!self) {
            reply(MethodResult::notImplemented());
            return;
        }
        Q_ASSERT(QThread::currentThread() == self->thread());
        reply(self->m_core.handle(call));
    });
}

InputInjectorPlugin::~InputInjectorPlugin()
{
    // Nothing may stay pressed or hidden after the window is gone.
    m_core.backend().releaseAll();
    m_core.backend().setCursorVisible(true);
}

} // namespace zuno::runner
