// Takes pictures of the main screens by driving two real windows (a host and a
// viewer) against a running zuno-service:
//   zuno-screenshots --api http://127.0.0.1:PORT --out DIR
// Run it through scripts/screenshots, which provides the X display, the private
// network and the service.
#include "../../tests/app/support/QmlLookup.h"

#include "platform/LogRedactor.h"
#include "platform/PreferencesStore.h"
#include "runner/RunnerApplication.h"
#include "runner/RunnerWindow.h"

#include <QCommandLineParser>
#include <QDir>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>
#include <memory>

using namespace zuno;
using zuno::test::findByName;

namespace {

// Holds the output folder and a failure count; main returns 1 if any step or picture failed.
struct Shooter {
    QString outDir;
    int failures = 0;

    // Runs the event loop until the condition holds; returns false after timeoutMs, 15 s by
    // default.
    static bool waitFor(const std::function<bool()> &condition, int timeoutMs = 15000)
    {
        return QTest::qWaitFor(condition, timeoutMs);
    }

    void shot(runner::RunnerWindow &window, const QString &name, const QString &description)
    {
        QTest::qWait(700); // let transitions and animations settle
        // Captures the window's current rendered frame.
        const QImage image = window.view()->grabWindow();
        const QString path = QDir(outDir).filePath(name + QStringLiteral(".png"));
        // A failed grab or save is counted, and the remaining pictures are still taken.
        if (image.isNull() || !image.save(path)) {
            std::fprintf(stderr, "screenshot %s: could not grab or save\n", qPrintable(name));
            ++failures;
            return;
        }
        // Prints "path: description" and flushes, so the calling script sees each line as it is
        // produced.
        std::printf("%s: %s\n", qPrintable(path), qPrintable(description));
        std::fflush(stdout);
    }

    void fail(const char *step)
    {
        std::fprintf(stderr, "screenshots: %s\n", step);
        ++failures;
    }
};

// Each window gets its own preferences file, and the service URL is written before start(), so the
// window reads it when it starts.
std::unique_ptr<runner::RunnerWindow> openWindow(const QString &id, const QString &prefsPath, const QString &api)
{
    platform::PreferencesStore(prefsPath).setString(QStringLiteral("zuno_api_base_url"), api);
    auto window = std::make_unique<runner::RunnerWindow>(id, QStringList{}, QString());
    window->preferencesPath = prefsPath;
    window->start();
    Shooter::waitFor([&] { return window->view() && window->view()->rootObject(); });
    // A fixed size keeps every picture the same dimensions.
    window->view()->resize(1280, 800);
    return window;
}

QObject *rootOf(runner::RunnerWindow &w)
{
    return w.view()->rootObject();
}

} // namespace

int main(int argc, char **argv)
{
    platform::LogRedactor::install();
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // The graphics API must be chosen before any Quick window is created.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    runner::RunnerApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption api(QStringLiteral("api"), QStringLiteral("Service address."), QStringLiteral("URL"));
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Folder for the pictures."),
                                 QStringLiteral("DIR"));
    parser.addOptions({api, out});
    parser.process(app);
    // Exits with 2 when an option is missing; failed steps exit with 1 instead.
    if (!parser.isSet(api) || !parser.isSet(out)) {
        std::fprintf(stderr, "usage: zuno-screenshots --api URL --out DIR\n");
        return 2;
    }
    Shooter s{parser.value(out)};
    QDir().mkpath(s.outDir);
    // Preferences live in a temporary folder that is removed at exit, so each run starts fresh.
    QTemporaryDir prefs;
    const QString url = parser.value(api);

    // Host window: landing page, then a session with its code and password.
    auto host = openWindow(QStringLiteral("0"), prefs.filePath(QStringLiteral("host.ini")), url);
    QObject *hostRoot = rootOf(*host);
    // A missing landing page is recorded, but the run continues.
    if (!Shooter::waitFor([&] { return findByName(hostRoot, QStringLiteral("remotePage")) != nullptr; }))
        s.fail("the landing page did not appear");
    QTest::qWait(1500); // entrance animation and the ads
    s.shot(*host, QStringLiteral("01-landing"), QStringLiteral("landing page for visitors"));

    QMetaObject::invokeMethod(findByName(hostRoot, QStringLiteral("remotePage")), "hostRequested");
    QObject *hostState = nullptr;
    if (Shooter::waitFor([&] { return findByName(hostRoot, QStringLiteral("hostPage")) != nullptr; })) {
        hostState = findByName(hostRoot, QStringLiteral("hostPage"))->property("hostState").value<QObject *>();
        QMetaObject::invokeMethod(hostState, "createSession");
    }
    // Short-circuits when hostPage never appeared, so hostState is not dereferenced.
    if (!hostState || !Shooter::waitFor([&] { return hostState->property("hasSession").toBool(); }))
        s.fail("the host session was not created");
    else
        s.shot(*host, QStringLiteral("02-host-session"), QStringLiteral("host screen with a session"));

    // Viewer window: the workspace with the connection modal.
    auto viewer = openWindow(QStringLiteral("1"), prefs.filePath(QStringLiteral("viewer.ini")), url);
    QObject *viewerRoot = rootOf(*viewer);
    Shooter::waitFor([&] { return findByName(viewerRoot, QStringLiteral("remotePage")) != nullptr; });
    QMetaObject::invokeMethod(findByName(viewerRoot, QStringLiteral("remotePage")), "viewerRequested");
    if (!Shooter::waitFor([&] { return findByName(viewerRoot, QStringLiteral("viewerPage")) != nullptr; })) {
        s.fail("the viewer workspace did not open");
        return 1;
    }
    QObject *page = findByName(viewerRoot, QStringLiteral("viewerPage"))->property("pageState").value<QObject *>();
    // Typing the code and password assumes the connection modal is open.
    Shooter::waitFor([&] { return page->property("connectionModalOpen").toBool(); });
    if (hostState) {
        const QString code = hostState->property("code").toString();
        QString typed;
        // The raw code goes through the page's own formatter, so the field holds what a user would
        // type.
        QMetaObject::invokeMethod(page, "formatCodeField", Q_RETURN_ARG(QString, typed), Q_ARG(QString, code));
        page->setProperty("codeField", typed);
        page->setProperty("passwordField", hostState->property("password"));
    }
    s.shot(*viewer, QStringLiteral("03-viewer-workspace"),
           QStringLiteral("viewer workspace with the connection modal, code and password typed"));
    // Every later step needs the host session, so the run stops here with a failure code.
    if (!hostState)
        return 1;

    // The viewer asks, the host approves and picks the screen.
    QMetaObject::invokeMethod(page, "connectFromCard");
    if (!Shooter::waitFor([&] { return hostState->property("approvalDialogOpen").toBool(); })) {
        s.fail("the host saw no connection request");
        return 1;
    }
    s.shot(*host, QStringLiteral("04-host-request"), QStringLiteral("host asked to approve the viewer"));
    QMetaObject::invokeMethod(hostState, "decideConnection", Q_ARG(bool, true), Q_ARG(QString, QString()));
    QObject *picker = nullptr;
    // picker is assigned inside the lambda and re-read on each poll, so it is set once the wait
    // succeeds.
    if (!Shooter::waitFor([&] {
            picker = hostState->property("screenPicker").value<QObject *>();
            return picker && !picker->property("sources").toList().isEmpty();
        })) {
        s.fail("the screen picker did not list any screen");
        return 1;
    }
    QTest::qWait(1500); // thumbnails
    s.shot(*host, QStringLiteral("05-screen-picker"), QStringLiteral("screen picker with live thumbnails"));
    // Shares the first listed screen, using its "id" entry.
    const QString firstId = picker->property("sources").toList().first().toMap().value(QStringLiteral("id")).toString();
    QMetaObject::invokeMethod(picker, "selectSource", Q_ARG(QString, firstId));
    QMetaObject::invokeMethod(picker, "share");

    QObject *pane = nullptr;
    // Allows 30 s here, as streaming requires the whole connection to be set up.
    if (!Shooter::waitFor([&] {
            pane = findByName(viewerRoot, QStringLiteral("viewerSessionPane"));
            QObject *state = pane ? pane->property("paneState").value<QObject *>() : nullptr;
            return state && state->property("streaming").toBool();
        }, 30000)) {
        s.fail("the viewer got no stream");
        return 1;
    }
    // More than 10 frames shown means the picture contains real video rather than an empty view.
    if (!Shooter::waitFor([&] { return findByName(pane, QStringLiteral("videoView"))->property("framesShown").toULongLong() > 10; }))
        s.fail("the viewer showed no frames");
    s.shot(*viewer, QStringLiteral("06-viewer-stream"), QStringLiteral("viewer tab showing the host's screen"));
    s.shot(*host, QStringLiteral("07-host-connected"), QStringLiteral("host screen while a viewer watches"));

    // Opens the settings of the session currently selected in the viewer.
    QMetaObject::invokeMethod(page, "openSessionSettings", Q_ARG(QString, page->property("selectedId").toString()));
    s.shot(*viewer, QStringLiteral("08-session-settings"), QStringLiteral("per-session settings dialog"));

    // The exit code is 1 if any picture or step failed along the way.
    return s.failures == 0 ? 0 : 1;
}
