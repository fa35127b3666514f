#pragma once

#include <QStringList>

namespace zuno::runner {

class RunnerWindow;

// Registers the platform plugins on one window, in a fixed order, followed by the
// input injector under "InputInjectorPlugin". Every window (main or detached)
// gets the same set.
class GeneratedPluginRegistrant {
public:
    static QStringList pluginOrder();
    static void registerPlugins(RunnerWindow &window);
};

} // namespace zuno::runner
