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
