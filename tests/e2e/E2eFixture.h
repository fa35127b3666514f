#pragma once

// What both end-to-end tests share: the runner application with a host window
// and a viewer window on one X display, the host screen opened through the
// landing page, viewer panes with loopback-only ICE, and the step labels that
// every failure message carries.

#include "../app/support/E2eViewerPlatform.h"
#include "../app/support/TestSupport.h"

#include "Core/AppContext.h"
#include "Features/Remote/Presentation/Host/HostPageState.h"
#include "Features/Remote/Presentation/Viewer/ViewerSessionPaneState.h"
#include "Features/Remote/Presentation/Viewer/ViewerSessionSettings.h"
#include "Shared/Widgets/ZunoToast.h"
#include "platform/PreferencesStore.h"
#include "runner/RunnerApplication.h"
#include "runner/RunnerWindow.h"
#include "webrtc/MediaStream.h"
#include "webrtc/VideoFrameSink.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickView>

#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QVariantMap>

#include <optional>

namespace zuno::test {

constexpr int kWait = 20000;
// Where things are on the 1920 x 1080 display. The program's windows share the
// lower part; the test's own windows stay in the upper part, so the real
// pointer that the host moves never wanders over the program's windows.
const QRect kHostGeometry(0, 480, 960, 600);
const QRect kViewerGeometry(960, 480, 960, 600);
const QRect kTarget(560, 40, 640, 400);
const QColor kTargetColour(0x20, 0x40, 0xE0);
const QSize kScreen(1920, 1080);

// Every failure names its step and what the program showed at the time
// (the test class provides context()).
#define STEP_VERIFY(step, cond) QVERIFY2(cond, qPrintable(context(step, #cond)))
#define STEP_TRY(step, cond, ms) QTRY_VERIFY2_WITH_TIMEOUT(cond, qPrintable(context(step, #cond)), ms)

// Keys typed into an item (a text field, the video area) as the keyboard
// would deliver them to it.
inline void typeInto(QQuickItem *item, const QString &text)
{
    for (const QChar c : text) {
        const int key = c.isDigit() ? Qt::Key_0 + c.digitValue() : c == QLatin1Char(' ') ? int(Qt::Key_Space) : int(c.toUpper().unicode());
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(item, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(item, &release);
    }
}

} // namespace zuno::test

// Xlib's macros (Status, None, Bool, ...) clash with names in Qt and the app:
// it comes last.
#include "../app/support/E2eSupport.h"

namespace zuno::test {

inline QVariantMap loopbackOnly()
{
    return {{QStringLiteral("localAddresses"), QStringList{QStringLiteral("127.0.0.1")}}};
}

// "1234567" as the user reads and types it: "1 234 567".
inline QString grouped(const QString &code)
{
    return code.size() == 7 ? code.left(1) + QLatin1Char(' ') + code.mid(1, 3) + QLatin1Char(' ') + code.mid(4) : code;
}

// The toasts one window has shown, as "message".
struct ToastLog {
    QStringList messages;
    void follow(AppContext &app)
    {
        QObject::connect(&app.toast(), &ZunoToast::toastShown, &app,
                         [this](const QString &message, ToastType) { messages << message; });
    }
    bool has(const QString &message) const { return messages.contains(message); }
    bool hasPrefix(const QString &prefix) const
    {
        for (const QString &m : messages)
            if (m.startsWith(prefix))
                return true;
        return false;
    }
};

// One window of the runner placed where the test wants it (the start-up centres
// every window; two centred windows would cover each other and the test's own).
inline bool placeWindow(runner::RunnerWindow *window, const QRect &geometry)
{
    if (!QTest::qWaitFor([window] { return window->view()->rootObject() && window->view()->isExposed(); }, 20000))
        return false;
    window->view()->setMinimumSize(QSize(1, 1));
    window->view()->setGeometry(geometry);
    return QTest::qWaitFor([window, geometry] { return window->view()->geometry() == geometry; }, 5000);
}

// A window of a computer of its own: its own preferences, pointed at the
// service, and its place on the display (null if it never got there). Windows
// made later (detached ones) keep these preferences until the next call.
inline runner::RunnerWindow *openComputerWindow(runner::RunnerApplication &app, const QString &preferences,
                                                const QString &serviceUrl, const QRect &geometry)
{
    platform::PreferencesStore(preferences).setString(QStringLiteral("zuno_api_base_url"), serviceUrl);
    app.windows().preferencesPath = preferences;
    runner::RunnerWindow *window = app.windows().createWindow({}, {});
    return placeWindow(window, geometry) ? window : nullptr;
}

// Waits until the stack view that shows `page` has finished its transition
// (a stack view takes no input while it moves pages).
inline void settle(QObject *page)
{
    QObject *stack = nullptr;
    for (QObject *p = page; p && !stack; p = p->parent())
        if (QByteArray(p->metaObject()->className()).contains("StackView"))
            stack = p;
    if (auto *item = qobject_cast<QQuickItem *>(page); item && !stack)
        for (QQuickItem *p = item->parentItem(); p && !stack; p = p->parentItem())
            if (QByteArray(p->metaObject()->className()).contains("StackView"))
                stack = p;
    if (stack)
        static_cast<void>(QTest::qWaitFor([stack] { return !stack->property("busy").toBool(); }, 5000));
    QTest::qWait(100);
}

// The host screen, opened the way the user does: the host card of the landing page.
inline HostPageState *openHostPage(runner::RunnerWindow *window)
{
    // A window just made may still be laying out its landing page (the card
    // outside the window, or moving): click again until the page opens.
    QObject *page = nullptr;
    const bool opened = QTest::qWaitFor(
        [&] {
            if ((page = findInWindow(window->view(), QStringLiteral("hostPage"))))
                return true;
            clickNamed(window->view(), QStringLiteral("hostCard"), 500);
            QTest::qWait(200);
            return bool(page = findInWindow(window->view(), QStringLiteral("hostPage")));
        },
        30000);
    if (!opened)
        return nullptr;
    settle(page);
    auto *host = qobject_cast<HostPageState *>(page->property("hostState").value<QObject *>());
    // The test's network namespace has only loopback, which ICE skips unless told.
    if (host)
        host->setPeerConnectionOptions(loopbackOnly());
    return host;
}

// Viewer panes of every window made with loopback-only ICE and the viewer
// computer's desktop; replaces the program's own factory for the process.
inline void useTestViewerPanes(std::shared_ptr<E2eViewerComputer> computer)
{
    static std::optional<AppContext::ControllerRegistration> registration;
    registration.emplace("viewerPane", [computer](AppContext &ctx, QObject *owner, const QVariantMap &args) -> QObject * {
        ViewerSessionPaneInputs inputs;
        inputs.id = args.value(QStringLiteral("id")).toString();
        inputs.code = args.value(QStringLiteral("code")).toString();
        inputs.password = args.value(QStringLiteral("password")).toString();
        inputs.silentReconnect = args.value(QStringLiteral("silentReconnect")).toBool();
        inputs.resumeToken = args.value(QStringLiteral("resumeToken")).toString();
        inputs.settings = args.value(QStringLiteral("settings")).value<ViewerSessionSettingsPtr>();
        auto *pane = new ViewerSessionPaneState(ctx, inputs, &ctx.viewerCommandBus(),
                                                std::make_shared<E2eViewerPlatform>(ctx, computer), owner);
        pane->setRtcConfigurationOverrides(loopbackOnly());
        return pane;
    });
}

// The controller of the pane a window shows (the selected tab, or the
// detached window's one); null when none is shown.
inline ViewerSessionPaneState *shownPane(QQuickItem *root)
{
    if (!root || !root->isVisible())
        return nullptr;
    if (root->objectName() == QLatin1String("viewerSessionPane"))
        return qobject_cast<ViewerSessionPaneState *>(root->property("paneState").value<QObject *>());
    const auto children = root->childItems();
    for (QQuickItem *child : children)
        if (ViewerSessionPaneState *pane = shownPane(child))
            return pane;
    return nullptr;
}

// A text item's text under a named object of the window (for example the value of a tile).
inline QString textOf(QQuickWindow *window, const QString &owner, const QString &child)
{
    QObject *o = findInTree(findInWindow(window, owner), child);
    return o ? o->property("text").toString() : QString();
}

// A GridView/Repeater delegate whose model entry has this "name" (picker tiles).
inline QQuickItem *delegateNamed(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    const QVariant model = root->property("modelData");
    if (model.isValid() && model.toMap().value(QStringLiteral("name")).toString() == name)
        return root;
    const auto children = root->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *hit = delegateNamed(child, name))
            return hit;
    return nullptr;
}

// The host's user approves the request and picks a source in the picker: the
// tab (0 whole screen, 1 window) and the tile with that name.
inline bool approveAndPick(QQuickWindow *hostView, HostPageState *host, int tab, const QString &sourceName,
                           int timeoutMs = 20000)
{
    if (!QTest::qWaitFor([host] { return host->approvalDialogOpen(); }, timeoutMs))
        return false;
    if (!clickNamed(hostView, QStringLiteral("approveButton")))
        return false;
    if (!QTest::qWaitFor([host] { return host->screenPicker() && !host->screenPicker()->loading(); }, timeoutMs))
        return false;
    if (tab != 0 && !clickNamed(hostView, QStringLiteral("tab_%1").arg(tab)))
        return false;
    QQuickItem *tile = nullptr;
    if (!QTest::qWaitFor([&] { return itemReady(tile = delegateNamed(hostView->contentItem(), sourceName)); }, timeoutMs))
        return false;
    if (!clickItem(tile))
        return false;
    if (!QTest::qWaitFor([host] { return host->screenPicker() && host->screenPicker()->canShare(); }, timeoutMs))
        return false;
    return clickNamed(hostView, QStringLiteral("shareButton"));
}

// main() of an end-to-end test: a home of its own for the run (received files,
// recordings, preferences), the look of the program, and one runner application.
template <class Test>
int runE2eTest(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    // Xvfb's software GL can leave the threaded render loop waiting for a swap
    // of a window that is closing; the tests render on the GUI thread.
    qputenv("QSG_RENDER_LOOP", "basic");
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    runner::RunnerApplication app(argc, argv);
    Test test;
    test.app = &app;
    return QTest::qExec(&test, argc, argv);
}

} // namespace zuno::test
