#pragma once

#include "InjectorBackend.h"
#include "InputInjectorCore.h"

#include "platform/MethodChannel.h"

#include <QObject>

#include <memory>

namespace zuno::platform {
class BinaryMessenger;
}

namespace zuno::runner {

// Serves the input-injector channel of one window. The runner registers one
// plugin per window messenger; the plugin is a child of that messenger and
// lives as long as it. Calls are handled on the messenger's thread, one at a
// time and in the order they were made; each is answered once the event is
// posted. When the plugin goes away it releases every key and button it still
// holds and shows the pointer again.
class InputInjectorPlugin : public QObject {
    Q_OBJECT
public:
    static QString channelName() { return QStringLiteral("com.zunodesktop/input_injector"); }

    // Registers a plugin with this platform's posting backend.
    static InputInjectorPlugin *registerWith(platform::BinaryMessenger *messenger);
    // Registers a plugin with the given backend (tests, other display servers).
    static InputInjectorPlugin *registerWith(platform::BinaryMessenger *messenger,
                                             std::unique_ptr<InjectorBackend> backend);

    ~InputInjectorPlugin() override;

    InputInjectorCore &core() { return m_core; }

private:
    InputInjectorPlugin(platform::BinaryMessenger *messenger, std::unique_ptr<InjectorBackend> backend);

    InputInjectorCore m_core;
    platform::MethodChannel m_channel;
};

} // namespace zuno::runner
