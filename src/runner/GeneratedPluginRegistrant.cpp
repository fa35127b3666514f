#include "GeneratedPluginRegistrant.h"

#include "RunnerWindow.h"

#ifdef ZUNO_HAVE_INJECTOR
#include "injector/InputInjectorPlugin.h"
#endif

namespace zuno::runner {

QStringList GeneratedPluginRegistrant::pluginOrder()
{
    // Facilities that Qt provides in-process are registered by name so that
    // every window reports the same set; those with state of their own attach to
    // the window's messenger when they land.
    return {
        QStringLiteral("multi_window"),      QStringLiteral("file_selector"),  QStringLiteral("webrtc"),
        QStringLiteral("google_sign_in"),    QStringLiteral("local_notifier"), QStringLiteral("package_info"),
        QStringLiteral("path_provider"),     QStringLiteral("screenshot"),     QStringLiteral("screen_retriever"),
        QStringLiteral("shared_preferences"), QStringLiteral("url_launcher"),  QStringLiteral("window_manager"),
    };
}

void GeneratedPluginRegistrant::registerPlugins(RunnerWindow &window)
{
    for (const QString &name : pluginOrder())
        window.addRegisteredPlugin(name);
#ifdef ZUNO_HAVE_INJECTOR
    InputInjectorPlugin::registerWith(window.messenger());
    window.addRegisteredPlugin(QStringLiteral("InputInjectorPlugin"));
#endif
}

} // namespace zuno::runner
