// The workspace with real sessions: a host controller shares a test picture
// over loopback WebRTC; the workspace's panes connect to it through the
// development service. Settings changes reach the host at once, other tabs do
// not disturb a running session, and a session moves into a window of its own
// (a real second window of the runner) and back without asking the host again.
#include "../support/QmlLookup.h"
#include "../support/ViewerTestSupport.h"

#include "Features/Remote/Presentation/Host/DesktopScreenSelectDialogState.h"
#include "Features/Remote/Presentation/Host/HostPageState.h"
#include "Features/Remote/Presentation/Host/ScreenCaptureHelper.h"
#include "Features/Remote/Presentation/Viewer/ViewerPageState.h"
#include "Features/Remote/Presentation/Viewer/ViewerSessionPaneState.h"
#include "runner/RunnerWindow.h"
#include "runner/WindowRegistry.h"
#include "webrtc/VideoFrameSink.h"

#include <QPointer>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTest>

using namespace zuno;
using namespace zuno::test;

namespace {

constexpr int kWait = 30000;

// Every pane of this process (main and detached windows alike) keeps ICE on
// the loopback address.
const AppContext::ControllerRegistration loopbackPanes(
    "viewerPane", [](AppContext &ctx, QObject *owner, const QVariantMap &args) -> QObject * {
        auto *pane = new ViewerSessionPaneState(ctx, ViewerSessionPaneInputs::fromArguments(args),
                                                &ctx.viewerCommandBus(), {}, owner);
        pane->setRtcConfigurationOverrides(loopbackOverrides());
        return pane;
    });

// The controller of the pane of session `id` in the workspace.
ViewerSessionPaneState *paneOf(QObject *viewerPage, const QString &id)
{
    QObject *loader = findByName(viewerPage, QStringLiteral("paneLoader_") + id);
    QObject *pane = loader ? loader->property("item").value<QObject *>() : nullptr;
    return pane ? qobject_cast<ViewerSessionPaneState *>(pane->property("paneState").value<QObject *>()) : nullptr;
}

ViewerSessionPaneState *paneIn(QObject *root)
{
    QObject *pane = findByName(root, QStringLiteral("viewerSessionPane"));
    return pane ? qobject_cast<ViewerSessionPaneState *>(pane->property("paneState").value<QObject *>()) : nullptr;
}

} // namespace

class TestWorkspaceSessions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The style the runner uses.
        QQuickStyle::setStyle(QStringLiteral("Material"));
    }

    void sessionsAcrossTabsAndWindows()
    {
        ServiceProcess service;
        QVERIFY(service.ready());
        ViewerTestApp hostApp(service.baseUrl());
        QTemporaryDir files;
        HostPageState host(*hostApp.context);
        prepareTestHost(host, files.path()); // a test picture instead of the screen
        int approvals = 0;
        connect(&host, &HostPageState::connectionRequestDialogRequested, this, [&approvals]() { ++approvals; });
        host.createSession();
        QTRY_VERIFY_WITH_TIMEOUT(hostApp.hasToast(QStringLiteral("Oturum olusturuldu!")), kWait);

        // The main window of the runner with the workspace on its page stack.
        QTemporaryDir dir;
        const QString prefs = dir.filePath(QStringLiteral("p.ini"));
        platform::PreferencesStore(prefs).setString(QStringLiteral("zuno_api_base_url"), service.baseUrl());
        runner::WindowRegistry registry;
        registry.preferencesPath = prefs;
        runner::RunnerWindow *main = registry.createWindow({}, {});
        QTRY_VERIFY(main->view()->rootObject());
        QObject *root = main->view()->rootObject();
        QStringList mainToasts;
        connect(&main->app()->toast(), &ZunoToast::toastShown, this, [&](const QString &m, ToastType) { mainToasts << m; });
        QQmlExpression push(qmlContext(root), root,
                            QStringLiteral("stack.push(\"qrc:/Zuno/Features/Remote/Presentation/Pages/ViewerPage.qml\", { app: root.app })"));
        push.evaluate();
        QVERIFY2(!push.hasError(), qPrintable(push.error().toString()));
        QTRY_VERIFY(findByName(root, QStringLiteral("viewerPage")));
        QObject *viewer = findByName(root, QStringLiteral("viewerPage"));
        auto *state = qobject_cast<ViewerPageState *>(viewer->property("pageState").value<QObject *>());
        QVERIFY(state);

        state->setCodeField(host.code());
        state->setPasswordField(host.password());
        QVERIFY(state->submitNewConnection());
        const QString id = state->sessions().first().id;
        QTRY_VERIFY_WITH_TIMEOUT(host.approvalDialogOpen(), kWait);
        host.decideConnection(true);
        QTRY_VERIFY_WITH_TIMEOUT(host.screenPicker() && !host.screenPicker()->loading(), kWait);
        const auto sources = host.screenPicker()->visibleSources();
        QVERIFY(!sources.isEmpty());
        host.screenPicker()->selectSource(sources.first().id);
        host.screenPicker()->share();
        QPointer<ViewerSessionPaneState> pane = paneOf(viewer, id);
        QVERIFY(pane);
        QTRY_VERIFY_WITH_TIMEOUT(pane->streaming(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(host.connected(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(pane->reliableQueueSize() == 0 && host.runtimeSettings().targetFps == 60, kWait);

        // "Hedef FPS" in the settings dialog reaches the host at once.
        state->openSessionSettings(id);
        QObject *dialog = findByName(viewer, QStringLiteral("sessionSettingsDialog"));
        QTRY_VERIFY(dialog->property("opened").toBool());
        QObject *fps = findByName(dialog->property("contentItem").value<QObject *>(), QStringLiteral("targetFpsSlider"));
        QVERIFY(fps);
        fps->setProperty("value", 31.0);
        QMetaObject::invokeMethod(fps, "moved");
        QCOMPARE(state->settingsRecord(id)->targetFps(), 30);
        QTRY_COMPARE_WITH_TIMEOUT(host.runtimeSettings().targetFps, 30, kWait);
        state->closeSessionSettings();

        // A second tab (refused by the busy host) and back: the same session, no new request.
        state->setPasswordField(host.password());
        QVERIFY(state->submitNewConnection());
        QCOMPARE(state->selectedIndex(), 1);
        const QString second = state->sessions().at(1).id;
        QTRY_VERIFY_WITH_TIMEOUT(paneOf(viewer, second) && paneOf(viewer, second)->ended(), kWait);
        state->selectTab(0);
        QCOMPARE(paneOf(viewer, id), pane.data());
        QVERIFY(pane->streaming() && !pane->ended());
        QCOMPARE(approvals, 1);
        state->removeSession(second);

        // Into a window of its own: the tab goes, the new window continues silently.
        QMetaObject::invokeMethod(viewer, "detach", Q_ARG(QVariant, id));
        QTRY_VERIFY(mainToasts.contains(QStringLiteral("Oturum yeni pencereye tasindi.")));
        QCOMPARE(registry.windows().size(), size_t(2));
        QCOMPARE(state->sessionCount(), 0);
        QTRY_VERIFY(!pane); // the tab's pane went with it
        runner::RunnerWindow *detached = registry.windows().back().get();
        QTRY_VERIFY(detached->view()->rootObject());
        QTRY_VERIFY(paneIn(detached->view()->rootObject()));
        ViewerSessionPaneState *moved = paneIn(detached->view()->rootObject());
        QTRY_VERIFY_WITH_TIMEOUT(moved->streaming(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(host.connected(), kWait);

        // And back: the tab reappears and frames keep arriving.
        QObject *detachedPage = findByName(detached->view()->rootObject(), QStringLiteral("detached-") + id);
        QVERIFY(detachedPage);
        QMetaObject::invokeMethod(detachedPage->property("pageState").value<QObject *>(), "returnToMainWindow");
        QTRY_VERIFY_WITH_TIMEOUT(mainToasts.contains(QStringLiteral("Oturum ana pencereye geri alindi.")), kWait);
        QTRY_COMPARE(registry.windows().size(), size_t(1));
        QCOMPARE(state->sessionCount(), 1);
        QCOMPARE(state->sessions().first().id, id);
        QVERIFY(state->sessions().first().silentReconnect);
        QCOMPARE(state->selectedIndex(), 0);
        QTRY_VERIFY(paneOf(viewer, id));
        ViewerSessionPaneState *back = paneOf(viewer, id);
        QTRY_VERIFY_WITH_TIMEOUT(back->streaming() && back->remoteStream(), kWait);
        webrtc::VideoFrameSink frames;
        frames.setTrack(back->remoteStream()->getVideoTracks().value(0));
        QTRY_VERIFY_WITH_TIMEOUT(frames.frameCount() >= 3, kWait);
        QVERIFY(!back->ended());
        QCOMPARE(approvals, 1);
    }
};

QTEST_MAIN(TestWorkspaceSessions)
#include "tst_workspace_sessions.moc"
