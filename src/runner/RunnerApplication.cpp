#include "RunnerApplication.h"

#include "RunnerWindow.h"

#include "Core/AppContext.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <QWindow>

#include <exception>

namespace zuno::runner {

RunnerApplication::RunnerApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Zuno Desktop"));
    setOrganizationName(QStringLiteral("Zuno"));
    setQuitOnLastWindowClosed(true);
}

RunnerApplication::~RunnerApplication()
{
    m_windows.clear();
}

RunnerWindow *RunnerApplication::createWindow(const QStringList &arguments, const QString &windowArgument)
{
    auto window = std::make_unique<RunnerWindow>(QString::number(m_nextId++), arguments, windowArgument);
    window->preferencesPath = preferencesPath;
    RunnerWindow *raw = window.get();
    connect(raw, &RunnerWindow::closed, this, [this](const QString &id) {
        // Defer: the close event is still being delivered to the window.
        QTimer::singleShot(0, this, [this, id]() { closeWindow(id); });
    });
    m_windows.push_back(std::move(window));
    raw->start();
    return raw;
}

RunnerWindow *RunnerApplication::windowById(const QString &id) const
{
    for (const auto &w : m_windows) {
        if (w->windowId() == id)
            return w.get();
    }
    return nullptr;
}

void RunnerApplication::closeWindow(const QString &id)
{
    for (auto it = m_windows.begin(); it != m_windows.end(); ++it) {
        if ((*it)->windowId() == id) {
            m_windows.erase(it);
            break;
        }
    }
}

RunnerWindow *RunnerApplication::windowFor(QObject *receiver) const
{
    QWindow *qw = nullptr;
    if (auto *item = qobject_cast<QQuickItem *>(receiver))
        qw = item->window();
    else
        qw = qobject_cast<QWindow *>(receiver);
    for (const auto &w : m_windows) {
        if (qw && w->view() == qw)
            return w.get();
        for (QObject *o = receiver; o; o = o->parent()) {
            if (o == w.get() || o == w->app())
                return w.get();
        }
    }
    return m_windows.empty() ? nullptr : m_windows.front().get();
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
