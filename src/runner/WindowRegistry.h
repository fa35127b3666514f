#pragma once

#include "platform/MultiWindowHost.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

namespace zuno::runner {

class RunnerWindow;

// Owns the runner's windows and serves the multi-window facility to each of
// them. A window is destroyed (with its application logic) after it closes.
class WindowRegistry : public QObject, public platform::MultiWindowHost {
    Q_OBJECT
public:
    explicit WindowRegistry(QObject *parent = nullptr);
    ~WindowRegistry() override;

    // Creates and starts a window; `arguments` are its entry-point arguments.
    RunnerWindow *createWindow(const QStringList &arguments, const QString &windowArgument);
    RunnerWindow *windowById(const QString &id) const;
    const std::vector<std::unique_ptr<RunnerWindow>> &windows() const { return m_windows; }

    QString createWindow(const QString &arguments) override;
    void invokeOnOtherWindows(const QString &fromWindowId, const QString &channel, const QString &method,
                              const QVariant &arguments, std::function<void()> delivered = {}) override;

    // Test hook: preferences file for every window's instance (empty: the user's default).
    QString preferencesPath;

signals:
    void windowCreated(const QString &windowId);
    void windowDestroyed(const QString &windowId);

private:
    void destroyWindow(const QString &id);

    std::vector<std::unique_ptr<RunnerWindow>> m_windows;
    int m_nextId = 0;
};

} // namespace zuno::runner
