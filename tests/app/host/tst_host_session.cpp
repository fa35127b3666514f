// The host controller against the development service and a scripted viewer
// over a real loopback WebRTC connection (private network namespace, Xvfb).

#include "../support/RemoteTestSupport.h"

#include "Features/Remote/Data/FileTransfer.h"
#include "Features/Remote/Presentation/Host/DesktopScreenSelectDialogState.h"
#include "Features/Remote/Presentation/Host/HostPageState.h"
#include "webrtc/MediaDevices.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSignalSpy>

using namespace zuno;
using namespace zuno::test;

namespace {

// Builds an expected signaling object by adding the type to the given fields.
QJsonObject msg(const QString &type, QJsonObject fields = {})
{
    fields.insert(QStringLiteral("type"), type);
    return fields;
}

// A moving test picture instead of the screen: cheap, and the same for every run.
void useTestPicture(HostPageState &host, QString failure = {})
{
    // Replaces screen capture. A 320x180 test pattern at 15 fps is produced, or a null stream with
    // the failure text. `done` is invoked queued on the context, so the host sees an asynchronous
    // completion.
    host.setCaptureFunction([failure](const webrtc::DesktopCaptureSource &, double, QObject *context,
                                      ScreenCaptureHelper::Done done) {
        webrtc::MediaStreamPtr stream = failure.isEmpty() ? webrtc::MediaDevices::createTestPatternStream({320, 180}, 15) : nullptr;
        QMetaObject::invokeMethod(context, [stream, done, failure]() { done(stream, failure); }, Qt::QueuedConnection);
    });
}

// Members are built in declaration order: the service process first, because the app and the
// scripted viewer both take its base URL. The temporary directory holds the downloads and
// recordings.
struct Session {
    ServiceProcess service{{QStringLiteral("--peer-grace-ms"), QStringLiteral("300")}};
    RemoteTestApp app{service.baseUrl()};
    ScriptedViewer viewer{service.baseUrl()};
    QTemporaryDir files;
    std::unique_ptr<HostPageState> host;
    // Counts approval dialogs, so tests can prove that a request raised no new dialog.
    int dialogs = 0;

    Session(bool testPicture = true)
    {
        host = std::make_unique<HostPageState>(*app.context);
        host->setPeerConnectionOptions(loopbackPeerOptions());
        // Files received with no folder chosen go under this "downloads" subfolder, in a
        // ZunoTransfers directory.
        host->setDownloadsFolder(files.filePath(QStringLiteral("downloads")));
        host->setRecordingFolder(files.path());
        if (testPicture)
            useTestPicture(*host);
        // The host is the connection context, so the counting lambda is dropped together with the
        // host.
        QObject::connect(host.get(), &HostPageState::connectionRequestDialogRequested, host.get(), [this]() { ++dialogs; });
    }

    // The success toast shows that the service created the session; only then can the viewer join
    // by the session id.
    bool createSession()
    {
        host->createSession();
        return QTest::qWaitFor([&] { return app.hasToast(ToastType::Success, QStringLiteral("Oturum olusturuldu!")); }, 20000)
               && viewer.connect(host->sessionId());
    }

    // Picks the first screen in the picker once it has loaded.
    bool pickScreen()
    {
        // The picker exists only after approval and fills its source list asynchronously, so this
        // waits for both before choosing.
        if (!QTest::qWaitFor([&] { return host->screenPicker() && !host->screenPicker()->loading(); }, 20000))
            return false;
        const auto sources = host->screenPicker()->visibleSources();
        if (sources.isEmpty())
            return false;
        host->screenPicker()->selectSource(sources.first().id);
        host->screenPicker()->share();
        return true;
    }

    // Runs the whole happy path: request, approval, screen choice, viewer connected with its
    // channels open, and the host reporting connected.
    bool shareAndConnect()
    {
        viewer.requestConnection();
        if (!QTest::qWaitFor([&] { return host->approvalDialogOpen(); }, 20000))
            return false;
        host->decideConnection(true);
        return pickScreen() && viewer.waitConnected() && viewer.waitChannelsOpen()
               && QTest::qWaitFor([&] { return host->connected(); }, 20000);
    }

    // Writes a file into the temporary directory without checking whether open succeeded, and
    // returns its path.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = files.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

    // confirmIds collects the id of each confirmation the app raised; the last one is the open
    // question.
    int confirmCount() const { return int(app.confirmIds.size()); }
    void answerLastConfirm(int answer) { app.context->toast().answerConfirm(app.confirmIds.last(), answer); }
};

// Gives deterministic bytes whose cycle shifts every 251 bytes, so misplaced chunks change the
// content. For example, byte 251 is (1757 + 1) & 0xff = 222.
QByteArray pattern(int size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char((i * 7 + i / 251) & 0xff);
    return out;
}

} // namespace

class HostSessionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void approvalRefusalAndCancel();
    void offerAnswerAndChannels();
    void clipboardAndRecording();
    void filesBothWays();
    void silentContinuationNeedsToken();
    void realScreenSetsTargetRect();
    void targetRectFollowsTheSource();
    void startFailureEndsSession();
};

// Skips the whole class when no service binary is configured.
void HostSessionTest::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("ZUNO_SERVICE_BIN"))
        QSKIP("ZUNO_SERVICE_BIN not set");
}

void HostSessionTest::approvalRefusalAndCancel()
{
    Session s;
    QCOMPARE(s.host->status(), QStringLiteral("Paylasima baslamak icin oturum olusturun."));
    QVERIFY(s.createSession());
    QCOMPARE(s.host->status(), QStringLiteral("Kod ve sifreyi karsi tarafa verin."));
    // The session code is exactly seven digits.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9]{7}$")).match(s.host->code()).hasMatch());
    const QString hostKey = s.app.context->preferences().getString(HostPageState::hostKeyPreference()).value_or(QString());
    // The host key is stored in preferences on the first session and has the form
    // digits-dash-digits.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9]{16,}-[0-9]{1,6}$")).match(hostKey).hasMatch());

    // The dialog is single-instance: a second request meanwhile gets no answer.
    s.viewer.requestConnection();
    QVERIFY(QTest::qWaitFor([&] { return s.host->approvalDialogOpen(); }, 10000));
    s.viewer.requestConnection();
    // 300 ms gives a second dialog time to appear if one would.
    QTest::qWait(300);
    QCOMPARE(s.dialogs, 1);
    QVERIFY(s.viewer.ofType(QStringLiteral("connect-decision")).isEmpty());

    // Closed without an answer, then refused with a reason.
    s.host->dismissConnectionDialog();
    QVERIFY(s.viewer.waitForCount(QStringLiteral("connect-decision"), 1));
    QCOMPARE(s.viewer.ofType(QStringLiteral("connect-decision")).last(),
             msg(QStringLiteral("connect-decision"), {{QStringLiteral("approved"), false},
                                                      {QStringLiteral("reason"), QStringLiteral("Host baglanti istegini reddetti.")}}));
    QCOMPARE(s.host->status(), QStringLiteral("Host baglanti istegini reddetti."));
    s.viewer.requestConnection();
    QVERIFY(QTest::qWaitFor([&] { return s.host->approvalDialogOpen(); }, 10000));
    s.host->decideConnection(false, QStringLiteral("Simdi olmaz"));
    QVERIFY(s.viewer.waitForCount(QStringLiteral("connect-decision"), 2));
    QCOMPARE(s.viewer.ofType(QStringLiteral("connect-decision")).last().value(QLatin1String("reason")).toString(),
             QStringLiteral("Simdi olmaz"));

    // A silent request without a token is a normal request: the dialog asks.
    s.viewer.requestConnection(true, QStringLiteral("made-up"));
    QVERIFY(QTest::qWaitFor([&] { return s.host->approvalDialogOpen(); }, 10000));
    // Three dialogs: the first request, the request after the dismissal, and this silent one whose
    // made-up token is not honoured.
    QCOMPARE(s.dialogs, 3);

    // Approved, then the picker is cancelled: the session stays.
    s.host->decideConnection(true);
    QVERIFY(s.viewer.waitForCount(QStringLiteral("connect-decision"), 3));
    const QJsonObject approval = s.viewer.ofType(QStringLiteral("connect-decision")).last();
    QVERIFY(SignalingMessageReader::isApproved(approval));
    // The approval carries a resume token of 32 lowercase hex characters.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(s.viewer.lastResumeToken()).hasMatch());
    QVERIFY(QTest::qWaitFor([&] { return s.host->screenPicker() != nullptr; }, 10000));
    // The host counts as sharing as soon as it approves, before a screen is chosen.
    QVERIFY(s.host->sharing());
    QCOMPARE(s.host->status(), QStringLiteral("Ekran hazirlaniyor..."));
    // Cancelling the picker sends share-state "rejected" but keeps the session, so another viewer
    // request can follow.
    s.host->screenPicker()->cancel();
    QVERIFY(s.viewer.waitForCount(QStringLiteral("share-state"), 1));
    QCOMPARE(s.viewer.ofType(QStringLiteral("share-state")).last(),
             msg(QStringLiteral("share-state"), {{QStringLiteral("state"), QStringLiteral("rejected")},
                                                 {QStringLiteral("reason"), QStringLiteral("Host ekran paylasimini secmedi veya iptal etti.")}}));
    QVERIFY(!s.host->sharing());
    QVERIFY(s.host->hasSession());
    QCOMPARE(s.host->status(), QStringLiteral("Ekran paylasimi iptal edildi."));

    // The host key survives; removing it makes a new one on the next session.
    s.host->stop();
    QVERIFY(!s.host->hasSession());
    // A second host on the same context reuses the stored key. After the key is removed, a third
    // host stores a new one; value_or(hostKey) makes a missing key fail the check as well.
    HostPageState second(*s.app.context);
    second.createSession();
    QVERIFY(QTest::qWaitFor([&] { return second.hasSession(); }, 20000));
    QCOMPARE(s.app.context->preferences().getString(HostPageState::hostKeyPreference()).value_or(QString()), hostKey);
    s.app.context->preferences().remove(HostPageState::hostKeyPreference());
    HostPageState third(*s.app.context);
    third.createSession();
    QVERIFY(QTest::qWaitFor([&] { return third.hasSession(); }, 20000));
    QVERIFY(s.app.context->preferences().getString(HostPageState::hostKeyPreference()).value_or(hostKey) != hostKey);
}

void HostSessionTest::offerAnswerAndChannels()
{
    Session s;
    QVERIFY(s.createSession());
    // Candidates reach the host before the answer, each twice; a message that
    // needs the connection arrives before it exists and is queued.
    s.viewer.holdAnswer = true;
    s.viewer.duplicateCandidates = true;
    // record-state arrives before any peer connection exists. The host queues it (count 1) and
    // handles it after the connection starts, which raises the info toast.
    s.viewer.send(msg(QStringLiteral("record-state"), {{QStringLiteral("state"), QStringLiteral("started")}}));
    QVERIFY(QTest::qWaitFor([&] { return s.host->queuedSignalCount() == 1; }, 10000));
    s.viewer.requestConnection();
    QVERIFY(QTest::qWaitFor([&] { return s.host->approvalDialogOpen(); }, 10000));
    s.host->decideConnection(true);
    QVERIFY(s.pickScreen());
    QVERIFY(QTest::qWaitFor([&] { return s.app.hasToast(ToastType::Info, QStringLiteral("viewer tarafi oturumu kayda baslatti.")); }, 20000));
    QVERIFY(s.viewer.waitForCount(QStringLiteral("offer"), 1));
    QCOMPARE(s.host->status(), QStringLiteral("Karsi taraf bekleniyor..."));
    // The answer is held until the viewer has gathered all its candidates. This plus the 200 ms
    // wait makes the candidates reach the host before the answer.
    QVERIFY(QTest::qWaitFor([&] { return s.viewer.pc && s.viewer.pc->iceGatheringState() == webrtc::IceGatheringState::Complete; }, 20000));
    QTest::qWait(200); // let the candidates cross the service
    s.viewer.releaseAnswer();
    QVERIFY(s.viewer.waitConnected());
    QVERIFY(QTest::qWaitFor([&] { return s.host->connected(); }, 20000));
    QCOMPARE(s.host->status(), QStringLiteral("Baglanti kuruldu, ekran paylasiliyor."));
    QVERIFY(s.app.hasToast(ToastType::Success, QStringLiteral("Uzak baglanti kuruldu!")));
    QVERIFY(s.viewer.waitChannelsOpen());
    // Confirms on a live channel the unordered mode that initFor chose for realtime input.
    QCOMPARE(s.viewer.channels.value(QStringLiteral("inputRealtime"))->ordered(), false);
    // Only the host's own candidates crossed: every one marked as the host's.
    for (const QJsonObject &ice : s.viewer.ofType(QStringLiteral("ice")))
        QCOMPARE(ice.value(QLatin1String("fromHost")), QJsonValue(true));
    // A second answer is ignored.
    s.viewer.send(msg(QStringLiteral("answer"), {{QStringLiteral("sdp"), QStringLiteral("v=0 broken")}}));
    QTest::qWait(200);
    QVERIFY(s.host->connected());

    // Default tuning, then the viewer's settings, clamped.
    webrtc::RtpSender *sender = s.host->peerConnection()->getSenders().value(0);
    QVERIFY(sender);
    QCOMPARE(sender->getParameters().encodings.value(0).maxBitrate.value_or(0), qint64(20000000));
    // These are the clamp-up settings plus low quality and fixed mode. They give 15 fps, 2048 MiB,
    // scale 0.4 (downscale 2.5), 4 Mbps max and 4000000 / 6 = 666666 min, and maintain-resolution.
    QVERIFY(s.viewer.sendOn(QStringLiteral("inputReliable"),
                            DataChannelMessages::sessionSettings(QJsonDocument::fromJson(
                                R"({"maxFileSizeMb":5000,"targetFps":10,"resolutionScale":0.1,"audioQuality":"low","adaptiveQuality":false})").object())));
    QVERIFY(QTest::qWaitFor([&] { return s.host->runtimeSettings().targetFps == 15; }, 10000));
    QCOMPARE(s.host->runtimeSettings().maxFileBytes, 2048LL * 1048576);
    QCOMPARE(s.host->runtimeSettings().resolutionScale, 0.4);
    // Changing the sender parameters is asynchronous, so the test polls for the new bitrate.
    QVERIFY(QTest::qWaitFor([&] { return sender->getParameters().encodings.value(0).maxBitrate == 4000000; }, 5000));
    const auto tuned = sender->getParameters();
    QCOMPARE(tuned.encodings[0].minBitrate.value_or(0), qint64(666666));
    QCOMPARE(tuned.encodings[0].scaleResolutionDownBy, 2.5);
    QCOMPARE(tuned.encodings[0].maxFramerate.value_or(0), 15.0);
    QCOMPARE(tuned.degradationPreference, QStringLiteral("maintain-resolution"));

    // Input: control messages are consumed, everything else reaches the injector,
    // whatever input channel it came on.
    s.viewer.sendOn(QStringLiteral("inputReliable"), DataChannelMessages::sessionKeepAlive(1));
    s.viewer.sendText(QStringLiteral("inputReliable"), QStringLiteral(R"({"type":"session-settings","settings":[1]})"));
    s.viewer.sendText(QStringLiteral("inputRealtime"), QStringLiteral(R"({"type":"mouseDown","x":0.25,"y":0.5,"button":2})"));
    s.viewer.sendText(QStringLiteral("inputReliable"), QStringLiteral(R"({"type":"keyDown","key":"A","keyCode":97})"));
    QVERIFY(QTest::qWaitFor([&] { return !s.app.injector->withPrefix(QStringLiteral("keyDown")).isEmpty(); }, 10000));
    QVERIFY(QTest::qWaitFor([&] { return !s.app.injector->withPrefix(QStringLiteral("mouseDown")).isEmpty(); }, 10000));
    QCOMPARE(s.app.injector->withPrefix(QStringLiteral("mouseDown")).first(),
             QStringLiteral(R"(mouseDown {"button":2,"x":0.25,"y":0.5})"));
    // No injector call mentions "session", which proves that neither control message was
    // dispatched as input.
    for (const QString &call : s.app.injector->calls)
        QVERIFY2(!call.contains(QLatin1String("session")), qPrintable(call));
    // The test picture has no place on the desktop: no target rectangle.
    QVERIFY(s.app.injector->withPrefix(QStringLiteral("setTargetRect")).isEmpty());

    // The viewer leaves: the service says so, the session ends.
    s.viewer.signaling->dispose();
    QVERIFY(QTest::qWaitFor([&] { return !s.host->hasSession(); }, 20000));
    QVERIFY(s.app.hasToast(ToastType::Warning, QStringLiteral("Viewer baglantidan ayrildi.")));
    QCOMPARE(s.host->status(), QStringLiteral("Paylasima baslamak icin oturum olusturun."));
    QVERIFY(!s.host->sharing());
    QVERIFY(!s.host->peerConnection());
    QVERIFY(s.host->code().isEmpty());
    // On teardown the host sets the cursor back to visible.
    QVERIFY(QTest::qWaitFor([&] { return !s.app.injector->withPrefix(QStringLiteral("cursorVisibility")).isEmpty(); }, 5000));
    QCOMPARE(s.app.injector->withPrefix(QStringLiteral("cursorVisibility")).last(),
             QStringLiteral(R"(cursorVisibility {"visible":true})"));
}

void HostSessionTest::clipboardAndRecording()
{
    Session s;
    QVERIFY(s.createSession());
    QVERIFY(s.shareAndConnect());
    QClipboard *clipboard = QGuiApplication::clipboard();
    auto clipboardTexts = [&] {
        QStringList out;
        for (const QJsonObject &m : s.viewer.receivedObjects(QStringLiteral("clipboard")))
            out << m.value(QLatin1String("text")).toString();
        return out;
    };

    // Host to viewer, trimmed; blanks never go.
    clipboard->setText(QStringLiteral("   "));
    // 700 ms gives a whitespace-only text time to be sent, if it ever would be.
    QTest::qWait(700);
    QVERIFY(clipboardTexts().isEmpty());
    clipboard->setText(QStringLiteral("  merhaba  "));
    QVERIFY(QTest::qWaitFor([&] { return clipboardTexts() == QStringList{QStringLiteral("merhaba")}; }, 10000));
    // Viewer to host, untrimmed, and not echoed back.
    s.viewer.sendOn(QStringLiteral("clipboard"), DataChannelMessages::clipboardSync(QStringLiteral(" uzak ")));
    QVERIFY(QTest::qWaitFor([&] { return clipboard->text() == QStringLiteral(" uzak "); }, 10000));
    // 1200 ms shows that the text applied from the viewer is not sent back as a new host change.
    QTest::qWait(1200);
    QCOMPARE(clipboardTexts(), QStringList{QStringLiteral("merhaba")});
    // "viewerToHost": the host applies but never sends.
    s.viewer.sendOn(QStringLiteral("inputReliable"),
                    DataChannelMessages::sessionSettings({{QStringLiteral("clipboardSyncMode"), QStringLiteral("viewerToHost")}}));
    QVERIFY(QTest::qWaitFor([&] { return s.host->runtimeSettings().clipboardSyncMode == QLatin1String("viewerToHost"); }, 10000));
    // In viewerToHost mode a local change is not sent, while the viewer's texts are still applied.
    clipboard->setText(QStringLiteral("yerel"));
    QTest::qWait(1200);
    QCOMPARE(clipboardTexts(), QStringList{QStringLiteral("merhaba")});
    s.viewer.sendOn(QStringLiteral("clipboard"), DataChannelMessages::clipboardSync(QStringLiteral("ikinci")));
    QVERIFY(QTest::qWaitFor([&] { return clipboard->text() == QStringLiteral("ikinci"); }, 10000));
    // "hostToViewer": received texts are ignored.
    s.viewer.sendOn(QStringLiteral("inputReliable"),
                    DataChannelMessages::sessionSettings({{QStringLiteral("clipboardSyncMode"), QStringLiteral("hostToViewer")}}));
    QVERIFY(QTest::qWaitFor([&] { return s.host->runtimeSettings().clipboardSyncMode == QLatin1String("hostToViewer"); }, 10000));
    s.viewer.sendOn(QStringLiteral("clipboard"), DataChannelMessages::clipboardSync(QStringLiteral("yok sayilir")));
    QTest::qWait(500);
    QCOMPARE(clipboard->text(), QStringLiteral("ikinci"));
    // "disabled": neither way.
    s.viewer.sendOn(QStringLiteral("inputReliable"),
                    DataChannelMessages::sessionSettings({{QStringLiteral("clipboardSyncMode"), QStringLiteral("disabled")}}));
    QVERIFY(QTest::qWaitFor([&] { return s.host->runtimeSettings().clipboardSyncMode == QLatin1String("disabled"); }, 10000));
    clipboard->setText(QStringLiteral("kapali"));
    s.viewer.sendOn(QStringLiteral("clipboard"), DataChannelMessages::clipboardSync(QStringLiteral("gelmez")));
    QTest::qWait(1200);
    // In disabled mode the local text stays, the viewer's text is ignored, and the local text is
    // never sent.
    QCOMPARE(clipboard->text(), QStringLiteral("kapali"));
    QVERIFY(!clipboardTexts().contains(QStringLiteral("kapali")));

    // The viewer asks to record: approved, then refused.
    s.viewer.send(msg(QStringLiteral("record-request"), {{QStringLiteral("requestId"), QStringLiteral("r1")}, {QStringLiteral("by"), QStringLiteral("viewer")}}));
    QVERIFY(QTest::qWaitFor([&] { return s.confirmCount() == 1; }, 10000));
    QCOMPARE(s.app.confirmTitles.last(), QStringLiteral("Kayit Onayi"));
    s.answerLastConfirm(1);
    QVERIFY(s.viewer.waitForCount(QStringLiteral("record-decision"), 1));
    QCOMPARE(s.viewer.ofType(QStringLiteral("record-decision")).last(),
             msg(QStringLiteral("record-decision"), {{QStringLiteral("requestId"), QStringLiteral("r1")}, {QStringLiteral("approved"), true},
                                                     {QStringLiteral("by"), QStringLiteral("host")}, {QStringLiteral("reason"), QJsonValue()}}));
    QVERIFY(s.app.hasToast(ToastType::Success, QStringLiteral("Kayit talebi onaylandi.")));
    s.viewer.send(msg(QStringLiteral("record-request"), {{QStringLiteral("requestId"), QStringLiteral("r2")}}));
    QVERIFY(QTest::qWaitFor([&] { return s.confirmCount() == 2; }, 10000));
    // Answer 0 refuses, and the decision carries the refusal reason.
    s.answerLastConfirm(0);
    QVERIFY(s.viewer.waitForCount(QStringLiteral("record-decision"), 2));
    QCOMPARE(s.viewer.ofType(QStringLiteral("record-decision")).last().value(QLatin1String("reason")).toString(),
             QStringLiteral("Host kayit izni vermedi."));

    // The host asks: one repeat after 3 s, a decision for another request is
    // ignored, the matching one starts the recording.
    s.host->requestRecordingByHost();
    QVERIFY(s.host->recordRequestPending());
    QVERIFY(s.viewer.waitForCount(QStringLiteral("record-request"), 2, 10000));
    const auto requests = s.viewer.ofType(QStringLiteral("record-request"));
    QCOMPARE(requests[0].value(QLatin1String("message")).toString(), QStringLiteral("Host tarafi kayit baslatmak istiyor."));
    QCOMPARE(requests[1].value(QLatin1String("message")).toString(), QStringLiteral("Kayit izni tekrar istendi."));
    const QString requestId = requests[0].value(QLatin1String("requestId")).toString();
    QCOMPARE(requests[1].value(QLatin1String("requestId")).toString(), requestId);
    s.viewer.send(msg(QStringLiteral("record-decision"), {{QStringLiteral("requestId"), QStringLiteral("other")}, {QStringLiteral("approved"), true}}));
    QTest::qWait(300);
    QVERIFY(s.host->recordRequestPending());
    s.viewer.send(msg(QStringLiteral("record-decision"), {{QStringLiteral("requestId"), requestId}, {QStringLiteral("approved"), true}}));
    QVERIFY(s.viewer.waitForCount(QStringLiteral("record-state"), 1));
    QCOMPARE(s.viewer.ofType(QStringLiteral("record-state")).last(),
             msg(QStringLiteral("record-state"), {{QStringLiteral("state"), QStringLiteral("started")}, {QStringLiteral("by"), QStringLiteral("host")}}));
    QVERIFY(s.host->recording());
    QVERIFY(s.app.hasToast(ToastType::Success, QStringLiteral("Kayit basladi.")));
    // The recording goes into the recording folder set in Session, under a fixed file-name prefix.
    QVERIFY(QFileInfo(s.host->recordingPath()).fileName().startsWith(QLatin1String("zuno-host-record-")));
    // Records for 1.5 s so the file gets content.
    QTest::qWait(1500);
    s.host->toggleRecording();
    QVERIFY(s.viewer.waitForCount(QStringLiteral("record-state"), 2));
    QCOMPARE(s.viewer.ofType(QStringLiteral("record-state")).last().value(QLatin1String("state")).toString(), QStringLiteral("stopped"));
    QVERIFY(s.app.hasToast(ToastType::Info, QStringLiteral("Kayit durduruldu.")));
    // The file is finished asynchronously after the stop, so its size is polled.
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(s.host->recordingPath()).size() > 0; }, 10000));

    // A stop while recording tells the viewer.
    s.host->requestRecordingByHost();
    QVERIFY(s.viewer.waitForCount(QStringLiteral("record-request"), 3, 10000));
    s.viewer.send(msg(QStringLiteral("record-decision"), {{QStringLiteral("requestId"),
                        s.viewer.ofType(QStringLiteral("record-request")).last().value(QLatin1String("requestId"))}, {QStringLiteral("approved"), true}}));
    QVERIFY(QTest::qWaitFor([&] { return s.host->recording(); }, 10000));
    // Stopping the session while recording sends a stopped record-state, the fourth one in this
    // test.
    s.host->stop();
    QVERIFY(s.viewer.waitForCount(QStringLiteral("record-state"), 4));
    QCOMPARE(s.viewer.ofType(QStringLiteral("record-state")).last().value(QLatin1String("state")).toString(), QStringLiteral("stopped"));
}

void HostSessionTest::filesBothWays()
{
    Session s;
    QVERIFY(s.createSession());
    QVERIFY(s.shareAndConnect());
    // The viewer's files channel is used by sendFile to send raw transfer frames to the host.
    webrtc::DataChannel *files = s.viewer.channels.value(QStringLiteral("files"));
    // Collects, in order, the file-decision messages the viewer received.
    auto decisions = [&] {
        QList<QJsonObject> out;
        for (const QJsonObject &m : s.viewer.receivedObjects(QStringLiteral("files")))
            if (DataChannelMessages::type(m) == QLatin1String("file-decision"))
                out << m;
        return out;
    };
    auto offer = [&](const QString &id, const QString &name, qint64 size) {
        s.viewer.sendOn(QStringLiteral("files"), DataChannelMessages::fileOffer(id, name, size));
    };
    // Sends bytes through RemoteFileTransfer::sendFile; success means the completion callback
    // reported an empty error.
    auto sendBytes = [&](const QString &id, const QString &name, const QByteArray &bytes) {
        std::optional<QString> result;
        RemoteFileTransfer::sendFile(bytes, files, name, {}, id, [&](const QString &e) { result = e; }, nullptr);
        return QTest::qWaitFor([&] { return result.has_value(); }, 20000) && result->isEmpty();
    };

    // Asked, accepted without a folder: saved under downloads/ZunoTransfers.
    const QByteArray content = pattern(40000);
    offer(QStringLiteral("f1"), QStringLiteral("a:b.txt"), content.size());
    QVERIFY(QTest::qWaitFor([&] { return s.confirmCount() == 1; }, 10000));
    QCOMPARE(s.app.confirmTitles.last(), QStringLiteral("Dosya Transferi"));
    QSignalSpy folderAsked(s.host.get(), &HostPageState::folderPickRequested);
    s.answerLastConfirm(1);
    // The signal may already fire inside answerLastConfirm, before wait starts, so the count check
    // covers that case.
    QVERIFY(folderAsked.wait(5000) || folderAsked.size() == 1);
    // An empty folder answer means no folder chosen, so the file goes to downloads/ZunoTransfers.
    s.host->answerFolderPick(QString());
    QVERIFY(QTest::qWaitFor([&] { return decisions().size() == 1; }, 10000));
    QCOMPARE(decisions().last(), DataChannelMessages::fileDecision(QStringLiteral("f1"), true));
    QVERIFY(sendBytes(QStringLiteral("f1"), QStringLiteral("a:b.txt"), content));
    // "a:b.txt" is saved as a_b.txt, while the banner keeps the original name.
    const QString saved = s.files.filePath(QStringLiteral("downloads/ZunoTransfers/a_b.txt"));
    QVERIFY(QTest::qWaitFor([&] { return s.app.hasToast(ToastType::Success, QStringLiteral("Dosya alindi: ") + saved); }, 20000));
    QFile savedFile(saved);
    QVERIFY(savedFile.open(QIODevice::ReadOnly));
    QCOMPARE(savedFile.readAll(), content);
    QCOMPARE(s.host->bannerText(), QStringLiteral("Dosya alindi: a:b.txt"));

    // Refused by the user; over the limit without asking; frames nobody offered.
    offer(QStringLiteral("f2"), QStringLiteral("b.txt"), 10);
    QVERIFY(QTest::qWaitFor([&] { return s.confirmCount() == 2; }, 10000));
    s.answerLastConfirm(0);
    QVERIFY(QTest::qWaitFor([&] { return decisions().size() == 2; }, 10000));
    QCOMPARE(decisions().last(), DataChannelMessages::fileDecision(QStringLiteral("f2"), false));
    // 200 MiB + 1 is over the default limit, so it is refused without asking and raises a warning.
    offer(QStringLiteral("f3"), QStringLiteral("big.iso"), 200LL * 1048576 + 1);
    QVERIFY(QTest::qWaitFor([&] { return decisions().size() == 3; }, 10000));
    QCOMPARE(decisions().last(), DataChannelMessages::fileDecision(QStringLiteral("f3"), false));
    QVERIFY(s.app.hasToast(ToastType::Warning, QStringLiteral("Dosya reddedildi: boyut limiti asildi.")));
    // The sender sees success for "ghost", but the host never offered that id: it reports an
    // invalid start and writes nothing.
    QVERIFY(sendBytes(QStringLiteral("ghost"), QStringLiteral("x.sh"), "echo"));
    QVERIFY(QTest::qWaitFor([&] { return s.app.hasToast(ToastType::Warning, QStringLiteral("Gecersiz dosya baslatma")); }, 10000));
    QVERIFY(!QFile::exists(s.files.filePath(QStringLiteral("downloads/ZunoTransfers/x.sh"))));

    // Auto-accept: accepted at once; a sender that sends more than announced is cut off;
    // only a bounded number of incoming files at once.
    s.viewer.sendOn(QStringLiteral("inputReliable"),
                    DataChannelMessages::sessionSettings({{QStringLiteral("autoAcceptFiles"), true}, {QStringLiteral("maxFileSizeMb"), 1}}));
    QVERIFY(QTest::qWaitFor([&] { return s.host->runtimeSettings().autoAcceptFiles; }, 10000));
    offer(QStringLiteral("f4"), QStringLiteral("liar.bin"), 10);
    QVERIFY(QTest::qWaitFor([&] { return decisions().size() == 4; }, 10000));
    QCOMPARE(decisions().last(), DataChannelMessages::fileDecision(QStringLiteral("f4"), true));
    // A 20-byte chunk against a declared 10 bytes ends the transfer with a size-mismatch warning.
    s.viewer.sendText(QStringLiteral("files"), QStringLiteral(R"({"type":"fileStart","id":"f4","name":"liar.bin","size":10})"));
    s.viewer.sendOn(QStringLiteral("files"), msg(QStringLiteral("fileChunk"), {{QStringLiteral("id"), QStringLiteral("f4")}, {QStringLiteral("index"), 0},
                                                                             {QStringLiteral("data"), QString::fromLatin1(QByteArray(20, 'z').toBase64())}}));
    QVERIFY(QTest::qWaitFor([&] { return s.app.hasToast(ToastType::Warning, QStringLiteral("Dosya boyutu uyusmadi: liar.bin")); }, 10000));
    // f4 was cut off, so these offers fill every slot and the next is refused. That makes 4
    // earlier decisions + kMaxIncomingTransfers + 1.
    for (int i = 0; i < RemoteFileTransfer::kMaxIncomingTransfers; ++i)
        offer(QStringLiteral("many%1").arg(i), QStringLiteral("m.bin"), 5);
    offer(QStringLiteral("one-too-many"), QStringLiteral("m.bin"), 5);
    QVERIFY(QTest::qWaitFor([&] { return decisions().size() == 5 + RemoteFileTransfer::kMaxIncomingTransfers; }, 10000));
    QCOMPARE(decisions().last(), DataChannelMessages::fileDecision(QStringLiteral("one-too-many"), false));

    // Host to viewer: the user's file, accepted by the viewer, arrives whole.
    QList<QByteArray> arrived;
    // Plays the viewer's receiving side. pumpViewer feeds it only transfer frames, starting from
    // `handled`, so each text is processed once across calls.
    RemoteFileTransfer viewerSide([&](const QString &, const QString &, const QByteArray &b) { arrived << b; }, {}, {});
    int handled = 0;
    auto pumpViewer = [&] {
        const QStringList texts = s.viewer.received.value(QStringLiteral("files"));
        for (; handled < texts.size(); ++handled) {
            const auto routed = DataChannelMessages::routeFiles(texts[handled]);
            if (routed.route == DataChannelMessages::FilesRoute::Transfer)
                viewerSide.handleMessage(texts[handled]);
        }
    };
    auto lastOffer = [&]() -> QJsonObject {
        QJsonObject out;
        for (const QJsonObject &m : s.viewer.receivedObjects(QStringLiteral("files")))
            if (DataChannelMessages::type(m) == QLatin1String("file-offer"))
                out = m;
        return out;
    };
    const QByteArray outgoing = pattern(100000);
    const QString outgoingPath = s.writeFile(QStringLiteral("rapor.pdf"), outgoing);
    QSignalSpy picks(s.host.get(), &HostPageState::filePickRequested);
    // The pick request is emitted at once. fileBusy stays true until the transfer ends.
    s.host->pickAndSendFileToViewer();
    QCOMPARE(picks.size(), 1);
    QVERIFY(s.host->fileBusy());
    s.host->answerFilePick(QUrl::fromLocalFile(outgoingPath).toString());
    QVERIFY(QTest::qWaitFor([&] { return !lastOffer().isEmpty(); }, 10000));
    QJsonObject offered = lastOffer();
    QCOMPARE(offered.value(QLatin1String("name")).toString(), QStringLiteral("rapor.pdf"));
    QCOMPARE(offered.value(QLatin1String("size")).toInteger(), qint64(outgoing.size()));
    // The viewer side must register the offered id and size before any frame arrives, or the start
    // would be refused.
    viewerSide.expectIncoming(DataChannelMessages::id(offered), outgoing.size());
    s.viewer.sendOn(QStringLiteral("files"), DataChannelMessages::fileDecision(DataChannelMessages::id(offered), true));
    QVERIFY(QTest::qWaitFor([&] { pumpViewer(); return arrived.size() == 1; }, 20000));
    QCOMPARE(arrived.first(), outgoing);
    QVERIFY(QTest::qWaitFor([&] { return s.app.hasToast(ToastType::Success, QStringLiteral("Gonderildi: rapor.pdf")); }, 10000));
    QVERIFY(!s.host->fileBusy());
    QCOMPARE(s.host->bannerText(), QStringLiteral("Transfer tamamlandi: rapor.pdf"));

    // Above the session limit (now 1 MiB): refused before any offer.
    const QString bigPath = s.writeFile(QStringLiteral("big.bin"), QByteArray(1048577, 'b'));
    s.host->pickAndSendFileToViewer();
    s.host->answerFilePick(bigPath);
    QVERIFY(s.app.hasToast(ToastType::Warning, QStringLiteral("Dosya limiti asildi (1 MB).")));

    // File clipboard: nothing announced yet, then the viewer's file is asked for.
    s.host->requestPasteFromPeer();
    QVERIFY(s.app.hasToast(ToastType::Warning, QStringLiteral("Karsi tarafta panoya alinmis dosya yok.")));
    s.viewer.sendOn(QStringLiteral("files"), DataChannelMessages::fileClipboardSet(QStringLiteral("p.txt"), 1536));
    // The announced 1536 bytes are shown as 1.5 KB.
    QVERIFY(QTest::qWaitFor([&] { return s.host->bannerText() == QStringLiteral("Karsi taraf panoya dosya aldi: p.txt (1.5 KB)"); }, 10000));
    s.host->requestPasteFromPeer();
    QCOMPARE(s.host->bannerText(), QStringLiteral("Yapistirma istendi: p.txt"));
    // While waiting for the pasted file, no progress value is shown.
    QVERIFY(!s.host->bannerProgress().has_value());
    QVERIFY(QTest::qWaitFor([&] { return s.viewer.received.value(QStringLiteral("files")).contains(
                                          DataChannelMessages::encode(DataChannelMessages::fileClipboardPasteRequest())); }, 10000));

    // The host copies a file; the viewer's paste request brings an offer, which
    // the viewer leaves unanswered: after 15 s it counts as refused.
    const QString copyPath = s.writeFile(QStringLiteral("kopya.txt"), "kopya");
    // The copy uses the same file-pick answer and announces the file's name and its 5-byte size to
    // the viewer.
    s.host->copyFileForRemotePaste();
    s.host->answerFilePick(copyPath);
    QVERIFY(s.app.hasToast(ToastType::Info, QStringLiteral("Dosya panoya alindi: kopya.txt")));
    QVERIFY(QTest::qWaitFor([&] {
        for (const QJsonObject &m : s.viewer.receivedObjects(QStringLiteral("files")))
            if (m == DataChannelMessages::fileClipboardSet(QStringLiteral("kopya.txt"), 5))
                return true;
        return false;
    }, 10000));
    s.viewer.sendOn(QStringLiteral("files"), DataChannelMessages::fileClipboardPasteRequest());
    QVERIFY(QTest::qWaitFor([&] { return lastOffer().value(QLatin1String("name")).toString() == QStringLiteral("kopya.txt"); }, 10000));
    // The 20 s wait covers the 15 s after which an unanswered offer counts as refused.
    QVERIFY(QTest::qWaitFor([&] { return s.app.hasToast(ToastType::Warning, QStringLiteral("Karsi taraf dosya transferini reddetti.")); }, 20000));
    QCOMPARE(s.host->bannerText(), QStringLiteral("Transfer reddedildi: kopya.txt"));
    QVERIFY(s.host->bannerIsError());
}

void HostSessionTest::silentContinuationNeedsToken()
{
    Session s;
    QVERIFY(s.createSession());
    QVERIFY(s.shareAndConnect());
    const QString firstToken = s.viewer.lastResumeToken();
    const webrtc::MediaStreamPtr stream = s.host->localStream();
    // QPointer turns null once the first peer connection is deleted, so the replacement can be
    // observed.
    QPointer<webrtc::PeerConnection> firstPeer = s.host->peerConnection();

    // The viewer comes back (a detached window, or after losing the connection)
    // with its token: a new connection with new channels, the same capture.
    s.viewer.dropPeer();
    // With a valid token the request is approved silently: a new token and offer follow, the
    // dialog count stays 1, and the capture stream is reused.
    s.viewer.requestConnection(true, firstToken);
    QVERIFY(s.viewer.waitForCount(QStringLiteral("connect-decision"), 2));
    const QString secondToken = s.viewer.lastResumeToken();
    QVERIFY(!secondToken.isEmpty());
    QVERIFY(secondToken != firstToken);
    QVERIFY(s.viewer.waitForCount(QStringLiteral("offer"), 2));
    QVERIFY(s.viewer.waitConnected());
    QVERIFY(s.viewer.waitChannelsOpen());
    QVERIFY(QTest::qWaitFor([&] { return s.host->connected(); }, 20000));
    QVERIFY(QTest::qWaitFor([&] { return firstPeer.isNull(); }, 10000));
    QCOMPARE(s.host->localStream(), stream);
    QCOMPARE(s.dialogs, 1);
    // The new channels work.
    s.viewer.sendText(QStringLiteral("inputReliable"), QStringLiteral(R"({"type":"mouseUp","x":0.5,"y":0.5})"));
    QVERIFY(QTest::qWaitFor([&] { return !s.app.injector->withPrefix(QStringLiteral("mouseUp")).isEmpty(); }, 10000));

    // An old token or none: an ordinary request, refused as busy while sharing.
    for (const QString &token : {firstToken, QString()}) {
        const int before = int(s.viewer.ofType(QStringLiteral("connect-decision")).size());
        s.viewer.requestConnection(true, token);
        QVERIFY(s.viewer.waitForCount(QStringLiteral("connect-decision"), before + 1));
        QCOMPARE(s.viewer.ofType(QStringLiteral("connect-decision")).last(),
                 msg(QStringLiteral("connect-decision"), {{QStringLiteral("approved"), false},
                                                          {QStringLiteral("reason"), QStringLiteral("Host su an baska bir paylasimda.")}}));
    }
    QCOMPARE(s.viewer.ofType(QStringLiteral("offer")).size(), 2);
    QVERIFY(s.host->connected());
}

void HostSessionTest::realScreenSetsTargetRect()
{
    // Uses the real screen capture, so the injector receives the captured screen's geometry.
    Session s(false);
    QVERIFY(s.createSession());
    s.viewer.requestConnection();
    QVERIFY(QTest::qWaitFor([&] { return s.host->approvalDialogOpen(); }, 10000));
    s.host->decideConnection(true);
    QVERIFY(QTest::qWaitFor([&] { return s.host->screenPicker() && !s.host->screenPicker()->loading(); }, 20000));
    DesktopScreenSelectDialogState *picker = s.host->screenPicker();
    QVERIFY(picker->refreshRunning());
    QVERIFY(!picker->visibleSources().isEmpty());
    picker->selectSource(picker->visibleSources().first().id);
    QVERIFY(picker->canShare());
    // Switching tabs clears the selection each way.
    picker->onTabChanged(DesktopScreenSelectDialogState::Type::Window);
    QVERIFY(!picker->canShare());
    QVERIFY(QTest::qWaitFor([&] { return !picker->loading(); }, 20000));
    picker->onTabChanged(DesktopScreenSelectDialogState::Type::Screen);
    QVERIFY(!picker->canShare());
    QVERIFY(QTest::qWaitFor([&] { return !picker->loading() && !picker->visibleSources().isEmpty(); }, 20000));
    picker->share(); // nothing selected: stays open
    QVERIFY(!picker->isFinished());
    picker->selectSource(picker->visibleSources().first().id);
    picker->share();
    QVERIFY(s.viewer.waitConnected());
    QVERIFY(QTest::qWaitFor([&] { return s.host->connected(); }, 20000));
    QVERIFY(QTest::qWaitFor([&] { return !s.app.injector->withPrefix(QStringLiteral("setTargetRect")).isEmpty(); }, 10000));
    QCOMPARE(s.app.injector->withPrefix(QStringLiteral("setTargetRect")).first(),
             QStringLiteral(R"(setTargetRect {"height":1080,"width":1920,"x":0,"y":0})"));
    QVERIFY(s.app.injector->withPrefix(QStringLiteral("clearTargetRect")).isEmpty());
    // Stopping clears the target rectangle, and the viewer receives peer-disconnected.
    s.host->stop();
    QVERIFY(QTest::qWaitFor([&] { return !s.app.injector->withPrefix(QStringLiteral("clearTargetRect")).isEmpty(); }, 10000));
    QVERIFY(s.viewer.waitForCount(QStringLiteral("peer-disconnected"), 1));
}

void HostSessionTest::targetRectFollowsTheSource()
{
    // A window capture reports where the window is and again when it moves.
    Session s;
    webrtc::MediaStreamTrackPtr captured;
    // The capture rectangle is set before `done` runs, so the first setTargetRect already uses it.
    // Later moves of the rectangle are reported too.
    s.host->setCaptureFunction([&captured](const webrtc::DesktopCaptureSource &, double, QObject *context,
                                           ScreenCaptureHelper::Done done) {
        const webrtc::MediaStreamPtr stream = webrtc::MediaDevices::createTestPatternStream({320, 180}, 15);
        captured = stream->getVideoTracks().first();
        captured->setCaptureRect(QRect(100, 50, 640, 480));
        QMetaObject::invokeMethod(context, [stream, done]() { done(stream, {}); }, Qt::QueuedConnection);
    });
    QVERIFY(s.createSession());
    QVERIFY(s.shareAndConnect());
    QVERIFY(QTest::qWaitFor([&] { return !s.app.injector->withPrefix(QStringLiteral("setTargetRect")).isEmpty(); }, 10000));
    QCOMPARE(s.app.injector->withPrefix(QStringLiteral("setTargetRect")).last(),
             QStringLiteral(R"(setTargetRect {"height":480,"width":640,"x":100,"y":50})"));
    captured->setCaptureRect(QRect(300, 200, 640, 480));
    QVERIFY(QTest::qWaitFor([&] { return s.app.injector->withPrefix(QStringLiteral("setTargetRect")).size() == 2; }, 10000));
    QCOMPARE(s.app.injector->withPrefix(QStringLiteral("setTargetRect")).last(),
             QStringLiteral(R"(setTargetRect {"height":480,"width":640,"x":300,"y":200})"));
    // The viewer's pointer command goes through; the share stops: the rectangle is cleared.
    s.viewer.sendOn(QStringLiteral("inputReliable"), DataChannelMessages::cursorVisibility(false));
    QVERIFY(QTest::qWaitFor([&] { return !s.app.injector->withPrefix(QStringLiteral("cursorVisibility")).isEmpty(); }, 10000));
    QCOMPARE(s.app.injector->withPrefix(QStringLiteral("cursorVisibility")).first(),
             QStringLiteral(R"(cursorVisibility {"visible":false})"));
    s.host->stop();
    QVERIFY(QTest::qWaitFor([&] { return !s.app.injector->withPrefix(QStringLiteral("clearTargetRect")).isEmpty(); }, 10000));
    // A move after the stop is not followed any more.
    captured->setCaptureRect(QRect(0, 0, 10, 10));
    QTest::qWait(200);
    QCOMPARE(s.app.injector->withPrefix(QStringLiteral("setTargetRect")).size(), 2);
}

void HostSessionTest::startFailureEndsSession()
{
    Session s;
    // Capture fails with the given text. The host sends share-state "failed", shows that text in
    // its status, raises an error toast and ends the session.
    useTestPicture(*s.host, QStringLiteral("kaynak yok"));
    QVERIFY(s.createSession());
    s.viewer.requestConnection();
    QVERIFY(QTest::qWaitFor([&] { return s.host->approvalDialogOpen(); }, 10000));
    s.host->decideConnection(true);
    QVERIFY(s.pickScreen());
    QVERIFY(s.viewer.waitForCount(QStringLiteral("share-state"), 1));
    QCOMPARE(s.viewer.ofType(QStringLiteral("share-state")).last(),
             msg(QStringLiteral("share-state"), {{QStringLiteral("state"), QStringLiteral("failed")},
                                                 {QStringLiteral("reason"), QStringLiteral("Host ekran paylasimini baslatmadi veya iptal etti.")}}));
    QVERIFY(QTest::qWaitFor([&] { return s.host->status() == QStringLiteral("Basarilamadi: kaynak yok"); }, 10000));
    QVERIFY(s.app.hasToast(ToastType::Error, QStringLiteral("Paylasim baslatilamadi!")));
    QVERIFY(!s.host->hasSession());
    QVERIFY(!s.host->sharing());
}

QTEST_MAIN(HostSessionTest)
#include "tst_host_session.moc"
