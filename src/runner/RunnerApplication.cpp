#include "RunnerApplication.h"

#include "RunnerWindow.h"

#include "Core/AppContext.h"

#include <QQuickItem>
#include <QQuickView>
#include <QWindow>

#include <exception>

namespace zuno::runner {

RunnerApplication::RunnerApplication(int &argc, char **argv)
    : QApplication(argc, argv), m_registry(new WindowRegistry(this))
{
    setApplicationName(QStringLiteral("Zuno Desktop"));
    setOrganizationName(QStringLiteral("Zuno"));
    setQuitOnLastWindowClosed(true);
    // Dialogs placed on a window's overlay take the style of the window, not of
    // the root item that sets the theme: give them the app's dark theme and colours.
    const std::pair<const char *, const char *> materialDefaults[] = {
        {"QT_QUICK_CONTROLS_MATERIAL_THEME", "Dark"},
        {"QT_QUICK_CONTROLS_MATERIAL_ACCENT", "#FA5F31"},
        {"QT_QUICK_CONTROLS_MATERIAL_PRIMARY", "#F9443A"},
    };
    for (const auto &[name, value] : materialDefaults) {
        if (!qEnvironmentVariableIsSet(name))
            qputenv(name, value);
    }
}

RunnerApplication::~RunnerApplication()
{
    delete m_registry;
}

RunnerWindow *RunnerApplication::windowFor(QObject *receiver) const
{
    QWindow *qw = nullptr;
    if (auto *item = qobject_cast<QQuickItem *>(receiver))
        qw = item->window();
    else
        qw = qobject_cast<QWindow *>(receiver);
    const auto &all = m_registry->windows();
    for (const auto &w : all) {
        if (qw && w->view() == qw)
            return w.get();
        for (QObject *o = receiver; o; o = o->parent()) {
            if (o == w.get() || o == w->app())
                return w.get();
        }
    }
    return all.empty() ? nullptr : all.front().get();
}

bool RunnerApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        if (RunnerWindow *w = windowFor(receiver); w && w->app())
            w->app()->handleUncaughtError(QString::fromUtf8(e.what()));
    } catch (...) {
        if (RunnerWindow *w = windowFor(receiver); w && w->app())
            w->app()->handleUncaughtError(QStringLiteral("unknown exception"));
    }
    return false;
}

} // namespace zuno::runner
