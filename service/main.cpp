/*
 * Starts the service process: parses the command line into a ServiceConfig, raises the open-file
 * limit, routes SIGTERM and SIGINT through a pipe into the Qt event loop, then starts ZunoService
 * and runs the loop until quit. A parse failure prints the error and usage and exits with 2, a
 * request for help prints the usage and exits with 0, and a failed start exits with 1.
 */
#include "ServiceConfig.h"
#include "ZunoService.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Index 0 is the read end, watched by the notifier, and index 1 is the write end, used by the
// signal handler; both stay -1 if pipe() fails.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // The handler only writes one byte, because write is async-signal-safe while calling quit()
    // from a signal handler is not; the notifier turns that byte into quit() on the event loop's
    // thread.
    const char c = 1;
    // The result is ignored because nothing useful can be done about a failed write inside a
    // signal handler.
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

// Two sockets per session: allow as many descriptors as the system lets us.
void raiseFileLimit()
{
    rlimit rl{};
    // Only the soft limit moves, and only up to the hard limit; if setrlimit fails, the process
    // keeps its current limit and runs on.
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zuno-service"));
    qSetMessagePattern(QStringLiteral("%{time yyyy-MM-ddThh:mm:ss.zzz} %{if-warning}W %{endif}%{if-critical}E %{endif}%{message}"));

    ServiceConfig config;
    QString error;
    bool help = false;
    if (!config.parse(app.arguments(), &error, &help)) {
        std::fprintf(stderr, "zuno-service: %s\n\n%s", qPrintable(error), qPrintable(ServiceConfig::usage()));
        return 2;
    }
    if (help) {
        std::fputs(qPrintable(ServiceConfig::usage()), stdout);
        return 0;
    }
    raiseFileLimit();

    // SIGTERM/SIGINT end the event loop so the database closes cleanly.
    if (::pipe(signalPipe) == 0) {
        // This is reached only when pipe() succeeded; otherwise no handlers are installed and both
        // signals keep their default action, which ends the process without closing the database.
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
    }

    ZunoService service(config);
    if (!service.start(&error)) {
        std::fprintf(stderr, "zuno-service: %s\n", qPrintable(error));
        return 1;
    }
    return app.exec();
}
