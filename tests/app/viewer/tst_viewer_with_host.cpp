// A viewer pane against the real host controller: approval, stream, automatic
// reconnection and a move to another window continue without asking the host's
// user again, because the pane brings back the host's resume token.
#include "../support/ViewerTestSupport.h"

#include "Features/Remote/Presentation/Host/DesktopScreenSelectDialogState.h"
#include "Features/Remote/Presentation/Host/HostPageState.h"
#include "Features/Remote/Presentation/Host/ScreenCaptureHelper.h"
#include "Features/Remote/Presentation/Viewer/ViewerSessionPaneState.h"
#include "Features/Remote/Presentation/Windows/ViewerDetachedSession.h"

#include <QTest>

using namespace zuno;
using namespace zuno::test;

namespace {
// The timeout in milliseconds for each QTRY wait, because signalling, ICE negotiation and the
// first frames all pass through a separate service process.
constexpr int kWait = 20000;
}

class TestViewerWithHost : public QObject {
    Q_OBJECT
private slots:
    void reconnectsAndMovesWithoutAskingAgain()
    {
        ServiceProcess service;
        // Every app below takes its base URL from this service, so nothing can run until it
        // reports ready.
        QVERIFY(service.ready());
        // The host and the viewer get separate app contexts on the same service and behave like
        // two devices.
        ViewerTestApp hostApp(service.baseUrl());
        ViewerTestApp viewerApp(service.baseUrl());
        QTemporaryDir files;

        HostPageState host(*hostApp.context);
        prepareTestHost(host, files.path()); // a test picture instead of the screen
        int dialogs = 0;
        // This counts the host's connection request dialogs; the test expects exactly one through
        // the first connection, the reconnect and the move.
        connect(&host, &HostPageState::connectionRequestDialogRequested, this, [&dialogs]() { ++dialogs; });
        host.createSession();
        QTRY_VERIFY_WITH_TIMEOUT(hostApp.hasToast(QStringLiteral("Oturum olusturuldu!")), kWait);

        ViewerSessionPaneInputs inputs;
        inputs.id = QStringLiteral("entry-a");
        inputs.code = host.code();
        inputs.password = host.password();
        auto platform = std::make_shared<TestViewerPlatform>();
        auto pane = std::make_unique<ViewerSessionPaneState>(*viewerApp.context, inputs, nullptr, platform);
        // The overrides are set before start so that the pane's ICE uses loopback from the first
        // offer.
        pane->setRtcConfigurationOverrides(loopbackOverrides());
        pane->start();

        QTRY_VERIFY_WITH_TIMEOUT(host.approvalDialogOpen(), kWait);
        host.decideConnection(true);
        // The screen picker exists only after approval and loads its sources asynchronously, so
        // selecting before loading ends could find no sources.
        QTRY_VERIFY_WITH_TIMEOUT(host.screenPicker() && !host.screenPicker()->loading(), kWait);
        const auto sources = host.screenPicker()->visibleSources();
        QVERIFY(!sources.isEmpty());
        host.screenPicker()->selectSource(sources.first().id);
        host.screenPicker()->share();
        QTRY_VERIFY_WITH_TIMEOUT(pane->streaming(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(host.connected(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(pane->statusText(), QStringLiteral("Ekran goruntuleniyor."), kWait);
        // A streaming pane holds a resume token issued by the host; the later silent steps depend
        // on it.
        QVERIFY(!pane->resumeToken().isEmpty());
        QCOMPARE(dialogs, 1);

        // Another viewer with a plain request is refused: the host is busy.
        ViewerTestApp otherApp(service.baseUrl());
        // The same code and password with a new id and no resume token make a plain request, which
        // the busy host refuses without opening a dialog.
        inputs.id = QStringLiteral("entry-b");
        auto other = std::make_unique<ViewerSessionPaneState>(*otherApp.context, inputs, nullptr, platform);
        other->setRtcConfigurationOverrides(loopbackOverrides());
        other->start();
        QTRY_VERIFY_WITH_TIMEOUT(other->ended(), kWait);
        QCOMPARE(other->statusText(), QStringLiteral("Host su an baska bir paylasimda."));
        // The refused pane is released before the reconnect so it plays no part in what follows.
        other.reset();

        // The connection drops: the pane comes back silently with the token, no dialog.
        const QString firstToken = pane->resumeToken();
        // Feeding a Disconnected ICE state straight into the pane puts it into reconnecting at
        // once, without waiting for a real network drop.
        pane->onIceConnectionState(webrtc::IceConnectionState::Disconnected);
        QVERIFY(pane->reconnecting());
        // A successful silent resume replaces the token, so a changed token is the sign that the
        // reconnect went through.
        QTRY_VERIFY_WITH_TIMEOUT(pane->resumeToken() != firstToken, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!pane->reconnecting(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(host.connected(), kWait);
        QVERIFY(!pane->ended());
        QCOMPARE(dialogs, 1);

        // The session moves to another window: the new pane continues silently.
        const ViewerDetachedSession moved = pane->detachedSession();
        ViewerTestApp windowApp(service.baseUrl());
        auto detached = std::make_unique<ViewerSessionPaneState>(
            *windowApp.context, ViewerSessionPaneInputs::fromDetachedSession(moved), nullptr, platform);
        detached->setRtcConfigurationOverrides(loopbackOverrides());
        detached->start();
        // The old pane is destroyed only after the new one has started, and the host still opens
        // no second dialog.
        pane.reset();
        QTRY_VERIFY_WITH_TIMEOUT(detached->streaming(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(detached->statusText(), QStringLiteral("Ekran goruntuleniyor."), kWait);
        QVERIFY(!detached->ended());
        QCOMPARE(dialogs, 1);
        // The token carried over is exchanged for a fresh one when the new pane resumes.
        QVERIFY(detached->resumeToken() != moved.resumeToken);
    }
};

QTEST_MAIN(TestViewerWithHost)
#include "tst_viewer_with_host.moc"
