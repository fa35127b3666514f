#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QQuickView;

namespace zuno {
class AppContext;
namespace platform {
class BinaryMessenger;
class MultiWindowHost;
class QuickWindowController;
} // namespace platform
} // namespace zuno

namespace zuno::runner {

// One native window of the runner: its view, window controller, messenger, the
// plugins registered on it, and the application-logic instance running in it.
class RunnerWindow : public QObject {
    Q_OBJECT
public:
    RunnerWindow(QString windowId, QStringList arguments, QString windowArgument, QObject *parent = nullptr);
    ~RunnerWindow() override;

    // Registers the plugins, then starts the application logic (start-up shows the window).
    void start();

    const QString &windowId() const { return m_id; }
    QQuickView *view() const { return m_view.get(); }
    platform::BinaryMessenger *messenger() const { return m_messenger; }
    platform::QuickWindowController *controller() const { return m_controller; }
    AppContext *app() const { return m_app.get(); }
    // Names of the plugins registered on this window, in order.
    const QStringList &registeredPlugins() const { return m_plugins; }
    void addRegisteredPlugin(const QString &name) { m_plugins.append(name); }

    // Test hook: preferences file and secure store for the window's instance.
    QString preferencesPath;
    // The multi-window facility this window's instance uses (may be null).
    platform::MultiWindowHost *multiWindow = nullptr;

signals:
    void closed(const QString &windowId);

private:
    QString m_id;
    QStringList m_arguments;
    QString m_windowArgument;
    std::unique_ptr<QQuickView> m_view;
    platform::QuickWindowController *m_controller = nullptr;
    platform::BinaryMessenger *m_messenger = nullptr;
    std::unique_ptr<AppContext> m_app;
    QStringList m_plugins;
};

} // namespace zuno::runner
