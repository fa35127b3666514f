// The session pane's QML over its real controller, against the real host
// controller and the development service over loopback WebRTC: the approval
// waiting screen, the remote picture, pointer and keys reaching the host's
// injector, settings reaching the view, and the ended screen.
#include "../support/RemoteTestSupport.h"
#include "../support/ViewerTestSupport.h"
#include "QuickTestSupport.h"

#include "Features/Remote/Presentation/Host/DesktopScreenSelectDialogState.h"
#include "Features/Remote/Presentation/Host/HostPageState.h"
#include "Features/Remote/Presentation/Host/ScreenCaptureHelper.h"
#include "Features/Remote/Presentation/Viewer/ViewerSessionPaneState.h"
#include "webrtc/MediaDevices.h"

#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

using namespace zuno;
using namespace zuno::test;

namespace {
constexpr int kWait = 20000;
const QUrl kPaneQml(QStringLiteral("qrc:/Zuno/Features/Remote/Presentation/Viewer/ViewerSessionPane.qml"));
} // namespace

class TestViewerPane : public QObject {
    Q_OBJECT

private slots:
    void sessionThroughThePane()
    {
        ServiceProcess service;
        QVERIFY(service.ready());

        // The host: real controller, a test picture instead of the screen, and
        // an injector side that records what the viewer's input became.
        RemoteTestApp hostApp(service.baseUrl());
        QTemporaryDir files;
        HostPageState host(*hostApp.context);
        prepareTestHost(host, files.path()); // a test picture instead of the screen
        host.createSession();
        QTRY_VERIFY_WITH_TIMEOUT(hostApp.hasToast(ToastType::Success, QStringLiteral("Oturum olusturuldu!")), kWait);

        // The viewer window: the pane's QML as the root of a real window. Its
        // controller is the registered one, kept to loopback ICE.
        ViewerTestApp viewerApp(service.baseUrl());
        viewerApp.context->registerController(
            QStringLiteral("viewerPane"), [](AppContext &ctx, QObject *owner, const QVariantMap &args) -> QObject * {
                auto *state = new ViewerSessionPaneState(ctx, ViewerSessionPaneInputs::fromArguments(args),
                                                         &ctx.viewerCommandBus(), {}, owner);
                state->setRtcConfigurationOverrides(loopbackOverrides());
                return state;
            });
        QQuickView view;
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(800, 450);
        view.setInitialProperties({{QStringLiteral("app"), QVariant::fromValue<QObject *>(viewerApp.context.get())},
                                   {QStringLiteral("sessionId"), QStringLiteral("entry-a")},
                                   {QStringLiteral("code"), host.code()},
                                   {QStringLiteral("password"), host.password()}});
        view.setSource(kPaneQml);
        QVERIFY2(view.status() == QQuickView::Ready, qPrintable(view.errors().value(0).toString()));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QQuickItem *root = view.rootObject();
        auto *state = qobject_cast<ViewerSessionPaneState *>(root->property("paneState").value<QObject *>());
        QVERIFY(state);
        QCOMPARE(state->sessionEntryId(), QStringLiteral("entry-a"));
        QSignalSpy closeSpy(root, SIGNAL(closeRequested()));

        QQuickItem *approval = findItem(root, QStringLiteral("approvalScreen"));
        QQuickItem *approvalStatus = findItem(root, QStringLiteral("approvalStatus"));
        QQuickItem *videoArea = findItem(root, QStringLiteral("videoArea"));
        QQuickItem *video = findItem(root, QStringLiteral("videoView"));
        QQuickItem *ended = findItem(root, QStringLiteral("endedScreen"));
        QVERIFY(approval && approvalStatus && videoArea && video && ended);

        // Waiting for the host's user: the approval screen with the status line.
        QTRY_VERIFY_WITH_TIMEOUT(host.approvalDialogOpen(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(approvalStatus->property("text").toString(),
                                  QStringLiteral("Host onayi bekleniyor..."), kWait);
        QVERIFY(approval->isVisible());
        QVERIFY(!videoArea->isVisible());
        QVERIFY(!ended->isVisible());
        QVERIFY(!findItem(root, QStringLiteral("silentReconnectScreen"))->isVisible());

        // Approved and shared: the picture arrives in the video view.
        host.decideConnection(true);
        QTRY_VERIFY_WITH_TIMEOUT(host.screenPicker() && !host.screenPicker()->loading(), kWait);
        const auto sources = host.screenPicker()->visibleSources();
        QVERIFY(!sources.isEmpty());
        host.screenPicker()->selectSource(sources.first().id);
        host.screenPicker()->share();
        QTRY_VERIFY_WITH_TIMEOUT(videoArea->isVisible(), kWait);
        QVERIFY(!approval->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(video->property("framesShown").toULongLong() > 2, kWait);
        QCOMPARE(video->property("videoWidth").toInt(), 320);
        QCOMPARE(video->property("videoHeight").toInt(), 180);
        QTRY_VERIFY_WITH_TIMEOUT(host.connected(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(state->statusText(), QStringLiteral("Ekran goruntuleniyor."), kWait);
        // Shown, the video area has the keyboard.
        QQuickItem *input = findItem(root, QStringLiteral("videoInput"));
        QTRY_VERIFY(input->hasActiveFocus());

        // A click in the middle of the 16:9 picture is the middle of the host's
        // screen; the key goes as its label.
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(400, 225));
        QTRY_VERIFY_WITH_TIMEOUT(!hostApp.injector->withPrefix(QStringLiteral("mouseUp")).isEmpty(), kWait);
        QCOMPARE(hostApp.injector->withPrefix(QStringLiteral("mouseDown")).value(0),
                 QStringLiteral(R"(mouseDown {"button":0,"x":0.5,"y":0.5})"));
        QCOMPARE(hostApp.injector->withPrefix(QStringLiteral("mouseUp")).value(0),
                 QStringLiteral(R"(mouseUp {"button":0,"x":0.5,"y":0.5})"));
        QVERIFY(input->hasActiveFocus());
        QTest::keyClick(&view, Qt::Key_A);
        QTRY_VERIFY_WITH_TIMEOUT(!hostApp.injector->withPrefix(QStringLiteral("keyUp")).isEmpty(), kWait);
        const QString keyDown = hostApp.injector->withPrefix(QStringLiteral("keyDown")).value(0);
        QVERIFY2(keyDown.contains(QLatin1String("\"key\":\"A\"")), qPrintable(keyDown));
        // Focus leaves the video area: the host lets go of the modifiers.
        input->setFocus(false);
        QVERIFY(!input->hasActiveFocus());
        QTRY_COMPARE_WITH_TIMEOUT(hostApp.injector->withPrefix(QStringLiteral("keyUp")).size(), 4, kWait);
        const QStringList releases = hostApp.injector->withPrefix(QStringLiteral("keyUp")).mid(1);
        for (const QString &key : {QStringLiteral("Shift"), QStringLiteral("Control"), QStringLiteral("Alt")})
            QVERIFY2(releases.join(QLatin1Char('\n')).contains(QStringLiteral("\"key\":\"%1\"").arg(key)),
                     qPrintable(releases.join(QLatin1Char('\n'))));
        // A right click carries its button both ways.
        QTest::mouseClick(&view, Qt::RightButton, Qt::NoModifier, QPoint(200, 225));
        QTRY_COMPARE_WITH_TIMEOUT(hostApp.injector->withPrefix(QStringLiteral("mouseUp")).size(), 2, kWait);
        QCOMPARE(hostApp.injector->withPrefix(QStringLiteral("mouseDown")).value(1),
                 QStringLiteral(R"(mouseDown {"button":2,"x":0.25,"y":0.5})"));

        // "Send a file" for this session opens the pane's file dialog: cancelling
        // ends the pick, a chosen file is offered to the host.
        auto *picker = root->findChild<QObject *>(QStringLiteral("filePicker"));
        QVERIFY(picker);
        viewerApp.context->viewerCommandBus().sendFile(QStringLiteral("other-entry"));
        QVERIFY(!picker->property("visible").toBool());
        viewerApp.context->viewerCommandBus().sendFile(QStringLiteral("entry-a"));
        QTRY_VERIFY(picker->property("visible").toBool());
        QVERIFY(state->filePickBusy());
        QMetaObject::invokeMethod(picker, "reject");
        QTRY_VERIFY(!state->filePickBusy());
        QVERIFY(hostApp.confirmIds.isEmpty());
        QFile file(files.filePath(QStringLiteral("notes.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("merhaba");
        file.close();
        viewerApp.context->viewerCommandBus().sendFile(QStringLiteral("entry-a"));
        QTRY_VERIFY(picker->property("visible").toBool());
        // What the user's choice in the dialog amounts to (the dialog's own file
        // list is Qt's): a selected file and "accepted".
        picker->setProperty("selectedFile", QUrl::fromLocalFile(file.fileName()));
        QMetaObject::invokeMethod(picker, "accepted");
        QMetaObject::invokeMethod(picker, "close");
        QTRY_VERIFY_WITH_TIMEOUT(!hostApp.confirmIds.isEmpty(), kWait);
        QVERIFY(state->filePickBusy()); // waits for the host's answer

        // New settings reach the view: cover instead of contain.
        ViewerSessionSettingsChange cover;
        cover.fitContain = false;
        root->setProperty("settings", QVariant::fromValue(ViewerSessionSettings::defaults()->copyWith(cover)));
        QTRY_COMPARE(video->property("fit").toInt(), 1);
        QVERIFY(!state->fitContain());

        // The host stops: the ended screen with its text; its button closes the tab.
        host.stop();
        QTRY_VERIFY_WITH_TIMEOUT(ended->isVisible(), kWait);
        QVERIFY(!videoArea->isVisible());
        QCOMPARE(findItem(root, QStringLiteral("endedStatus"))->property("text").toString(),
                 QStringLiteral("Host baglantiyi kapatti."));
        QQuickItem *closeButton = findItem(root, QStringLiteral("closeTabButton"));
        QVERIFY(closeButton);
        QCOMPARE(closeButton->property("text").toString(), QStringLiteral("Sekmeyi Kapat"));
        QCOMPARE(closeSpy.size(), 0);
        clickItem(closeButton);
        QTRY_COMPARE(closeSpy.size(), 1);
    }

    // A silent pane (a session moving between windows) never shows the approval
    // screen: the card while it validates, then the video area. A wrong password
    // ends on the ended screen with the controller's text.
    void silentPaneAndRefusedPassword()
    {
        ServiceProcess service;
        QVERIFY(service.ready());
        ScriptedHost host(service.baseUrl());
        QVERIFY(host.createSession());
        ViewerTestApp viewerApp(service.baseUrl());
        QQuickView view;
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(640, 400);
        view.setInitialProperties({{QStringLiteral("app"), QVariant::fromValue<QObject *>(viewerApp.context.get())},
                                   {QStringLiteral("sessionId"), QStringLiteral("entry-s")},
                                   {QStringLiteral("code"), host.code},
                                   {QStringLiteral("password"), host.password + QStringLiteral("9")},
                                   {QStringLiteral("silentReconnect"), true}});
        view.setSource(kPaneQml);
        QVERIFY(view.status() == QQuickView::Ready);
        view.show();
        QQuickItem *root = view.rootObject();
        QQuickItem *silent = findItem(root, QStringLiteral("silentReconnectScreen"));
        QVERIFY(silent->isVisible());
        QVERIFY(!findItem(root, QStringLiteral("approvalScreen"))->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(findItem(root, QStringLiteral("endedScreen"))->isVisible(), kWait);
        QVERIFY(!silent->isVisible());
        QCOMPARE(findItem(root, QStringLiteral("endedStatus"))->property("text").toString(),
                 QStringLiteral("Kod veya sifre hatali!"));
        QVERIFY(viewerApp.hasToast(QStringLiteral("Kod veya sifre hatali!"), ToastType::Error));
    }
};

QTEST_MAIN(TestViewerPane)
#include "tst_viewer_pane.moc"
