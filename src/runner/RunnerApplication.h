#pragma once

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

namespace zuno::runner {

class RunnerWindow;

// The runner's application: owns the windows and ends when the last one closes.
// Exceptions that escape an event handler are handed to the application-logic
// instance of the window they happened in, instead of ending the process.
class RunnerApplication : public QApplication {
    Q_OBJECT
public:
    RunnerApplication(int &argc, char **argv);
    ~RunnerApplication() override;

    // Creates and starts a window; `arguments` are its entry-point arguments.
    RunnerWindow *createWindow(const QStringList &arguments, const QString &windowArgument = {});
    const std::vector<std::unique_ptr<RunnerWindow>> &windows() const { return m_windows; }
    RunnerWindow *windowById(const QString &id) const;

    bool notify(QObject *receiver, QEvent *event) override;

    // Test hook: folder for the windows' preferences (empty: the user's default).
    QString preferencesPath;

private:
    RunnerWindow *windowFor(QObject *receiver) const;
    void closeWindow(const QString &id);

    std::vector<std::unique_ptr<RunnerWindow>> m_windows;
    int m_nextId = 0;
};

} // namespace zuno::runner
