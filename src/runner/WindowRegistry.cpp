#include "WindowRegistry.h"

#include "RunnerWindow.h"

#include "platform/BinaryMessenger.h"
#include "platform/MethodChannel.h"

#include <QTimer>

#include <memory>

namespace zuno::runner {

WindowRegistry::WindowRegistry(QObject *parent) : QObject(parent) {}

WindowRegistry::~WindowRegistry()
{
    m_windows.clear();
}

RunnerWindow *WindowRegistry::createWindow(const QStringList &arguments, const QString &windowArgument)
{
    auto window = std::make_unique<RunnerWindow>(QString::number(m_nextId++), arguments, windowArgument);
    window->preferencesPath = preferencesPath;
    window->multiWindow = this;
    RunnerWindow *raw = window.get();
    connect(raw, &RunnerWindow::closed, this, [this](const QString &id) {
        // Deferred: the close event is still being delivered to the window.
        QTimer::singleShot(0, this, [this, id]() { destroyWindow(id); });
    });
    m_windows.push_back(std::move(window));
    raw->start();
    emit windowCreated(raw->windowId());
    return raw;
}

QString WindowRegistry::createWindow(const QString &arguments)
{
    RunnerWindow *w = createWindow({QStringLiteral("multi_window")}, arguments);
    return w ? w->windowId() : QString();
}

RunnerWindow *WindowRegistry::windowById(const QString &id) const
{
    for (const auto &w : m_windows) {
        if (w->windowId() == id)
            return w.get();
    }
    return nullptr;
}

void WindowRegistry::destroyWindow(const QString &id)
{
    for (auto it = m_windows.begin(); it != m_windows.end(); ++it) {
        if ((*it)->windowId() == id) {
            m_windows.erase(it);
            emit windowDestroyed(id);
            return;
        }
    }
}

void WindowRegistry::invokeOnOtherWindows(const QString &fromWindowId, const QString &channel, const QString &method,
                                          const QVariant &arguments, std::function<void()> delivered)
{
    QList<platform::BinaryMessenger *> targets;
    for (const auto &w : m_windows) {
        if (w->windowId() != fromWindowId)
            targets << w->messenger();
    }
    auto pending = std::make_shared<int>(int(targets.size()));
    auto finish = [pending, delivered]() {
        if (--*pending == 0 && delivered)
            delivered();
    };
    if (targets.isEmpty()) {
        if (delivered)
            QTimer::singleShot(0, this, delivered);
        return;
    }
    for (platform::BinaryMessenger *m : targets)
        platform::MethodChannel(m, channel).invokeMethod(method, arguments, [finish](const platform::MethodResult &) { finish(); });
}

} // namespace zuno::runner
