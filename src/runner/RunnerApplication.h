#pragma once

#include "WindowRegistry.h"

#include <QApplication>

namespace zuno::runner {

class RunnerWindow;

// The runner's application: its windows live in the registry, and it ends when
// the last one closes. Exceptions that escape an event handler are handed to the
// application-logic instance of the window they happened in, instead of ending
// the process.
class RunnerApplication : public QApplication {
    Q_OBJECT
public:
    RunnerApplication(int &argc, char **argv);
    ~RunnerApplication() override;

    WindowRegistry &windows() { return *m_registry; }

    bool notify(QObject *receiver, QEvent *event) override;

private:
    RunnerWindow *windowFor(QObject *receiver) const;

    WindowRegistry *m_registry;
};

} // namespace zuno::runner
