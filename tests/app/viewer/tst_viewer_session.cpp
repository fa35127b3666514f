// The viewer session controller against the development service and a scripted
// host over loopback WebRTC (inside a private network namespace).
#include "../support/ViewerTestSupport.h"

#include "Features/Remote/Data/InputEventMapper.h"
#include "Features/Remote/Presentation/Viewer/ViewerSessionPaneState.h"
#include "Features/Remote/Presentation/Windows/ViewerDetachedSession.h"

#include <QGuiApplication>
#include <QTest>

using namespace zuno;
using namespace zuno::test;

namespace {

// Upper bound in milliseconds for most QTRY_* waits below. The macros poll and return as soon as
// the condition holds, so a large value only lengthens a failing run.
constexpr int kWait = 20000;

// Bundles one viewer app and one scripted host, both pointed at the same service URL, with a
// platform double, a command bus and at most one pane. Members are destroyed in reverse order, so
// the pane goes first, while the bus, platform and host it uses still exist.
struct Live {
    ViewerTestApp viewerApp;
    ScriptedHost host;
    // One platform instance is handed to every pane opened through this Live. Its counters and
    // queues (clipboardWrites, prompts, savedPaths, picks, nextPick) therefore carry over when a
    // pane is reopened.
    std::shared_ptr<TestViewerPlatform> platform = std::make_shared<TestViewerPlatform>();
    // The pane gets this bus by pointer. Tests drive "send file" and "toggle record" through it,
    // addressed by entryId.
    ViewerSessionCommandBus bus;
    std::unique_ptr<ViewerSessionPaneState> pane;
    // This id is given to every pane through its inputs. Bus commands such as sendFile(entryId)
    // name it to reach the pane.
    QString entryId = QStringLiteral("entry-1");

    explicit Live(const QString &baseUrl)
        : viewerApp(baseUrl)
        , host(baseUrl)
    {
    }

    // Builds inputs from the host's current code. If no password is passed, the host's own
    // password is used, so passing a different one forces a credential failure. An empty settings
    // pointer is passed through unchanged.
    ViewerSessionPaneState &open(ViewerSessionSettingsPtr settings = {}, std::optional<QString> password = std::nullopt)
    {
        ViewerSessionPaneInputs inputs;
        inputs.id = entryId;
        inputs.code = host.code;
        inputs.password = password.value_or(host.password);
        inputs.settings = std::move(settings);
        return open(inputs);
    }
    // Replaces any existing pane with a new one and starts it. The returned reference stays valid
    // only until the next open() or until the Live is destroyed.
    ViewerSessionPaneState &open(const ViewerSessionPaneInputs &inputs)
    {
        // The old pane is destroyed before the new one is built. With plain assignment,
        // make_unique would construct the new pane while the old one still exists, so two panes
        // with the same id and bus would briefly coexist.
        pane.reset();
        pane = std::make_unique<ViewerSessionPaneState>(*viewerApp.context, inputs, &bus, platform);
        // The loopback overrides are applied before start(), so they are already in place for
        // whatever start() sets up.
        pane->setRtcConfigurationOverrides(loopbackOverrides());
        pane->start();
        return *pane;
    }
};

// Expected form of the i-th queued key event. It is the mapper's own encoding of the same index,
// parsed to an object so the comparison does not depend on key order in the text.
QJsonObject keyDownOf(int i)
{
    return parseJson(InputEventMapper::keyDown(QString::number(i)));
}

} // namespace

// Runs the viewer session pane against one shared service process started in initTestCase.
// approvalStreamQueuesAndSettings leaves its streaming session in m_live. featureMessagesBothWays,
// recordingByConsent and iceLossReconnectsSilently reuse that session and skip when it is absent
// or not streaming. Qt runs private slots in declaration order, which keeps the three after the
// test that creates the session. iceLossReconnectsSilently comes last because it ends the session.
class TestViewerSession : public QObject {
    Q_OBJECT
private:
    // Created once and reset in cleanupTestCase; every test builds its URLs from its baseUrl.
    std::unique_ptr<ServiceProcess> m_service;
    std::unique_ptr<Live> m_live; // one streaming session shared by the tests that need it
    // QTemporaryDir removes this directory and its contents when the test object is destroyed.
    QTemporaryDir m_home;

private slots:
    // HOME is changed before the service is created, so everything created afterwards reads the
    // temporary home. The recording check in recordingByConsent looks there.
    void initTestCase()
    {
        // Recordings go to the videos folder of this home.
        qputenv("HOME", m_home.path().toUtf8());
        m_service = std::make_unique<ServiceProcess>();
        // A failure in initTestCase stops the whole run, so no test runs without the service.
        QVERIFY2(m_service->ready(), "zuno-service did not start");
    }

    // The shared pane and host are dropped first, while the service they talk to is still running.
    void cleanupTestCase()
    {
        m_live.reset();
        m_service.reset();
    }

    // The address comes from freePort() with nothing listening on it, so validation against the
    // service fails.
    void unreachableServiceEndsWithError()
    {
        // Nothing listens on this port: validation fails.
        ViewerTestApp app(QStringLiteral("http://127.0.0.1:%1").arg(freePort()));
        ViewerSessionPaneInputs inputs;
        inputs.id = QStringLiteral("entry-x");
        inputs.code = QStringLiteral("1234567");
        inputs.password = QStringLiteral("1234");
        // This pane is given a null bus, so it cannot be reached by bus commands. Before start()
        // it already reports the waiting state and the "Baglaniyor..." status.
        ViewerSessionPaneState pane(*app.context, inputs, nullptr, std::make_shared<TestViewerPlatform>());
        QVERIFY(pane.isWaitingBeforeStream());
        QCOMPARE(pane.statusText(), QStringLiteral("Baglaniyor..."));
        pane.start();
        // After the failure the pane must be ended, show the error prefix and a toast, be no
        // longer connecting and hold no peer connection.
        QTRY_VERIFY_WITH_TIMEOUT(pane.ended(), kWait);
        QVERIFY(pane.statusText().startsWith(QLatin1String("Baglanamadi: ")));
        QVERIFY(app.hasToast(QStringLiteral("Baglanti hatasi!"), ToastType::Error));
        QVERIFY(!pane.connecting());
        QVERIFY(!pane.peerConnection());
    }

    // Covers three outcomes in one session: a wrong password, two host rejections (with and
    // without a reason), then a silent continuation with a resume token. Each open() replaces the
    // ended pane before it.
    void invalidPasswordAndRejections()
    {
        Live s(m_service->baseUrl());
        QVERIFY(s.host.createSession());

        // The password chosen is whichever of "0000" and "1111" differs from the host's, so it
        // never matches by chance.
        auto &wrong = s.open({}, s.host.password == QStringLiteral("0000") ? QStringLiteral("1111")
                                                                           : QStringLiteral("0000"));
        QTRY_VERIFY_WITH_TIMEOUT(wrong.ended(), kWait);
        QCOMPARE(wrong.statusText(), QStringLiteral("Kod veya sifre hatali!"));
        QVERIFY(s.viewerApp.hasToast(QStringLiteral("Kod veya sifre hatali!"), ToastType::Error));
        // An ended pane no longer reports the waiting-before-stream state.
        QVERIFY(!wrong.isWaitingBeforeStream());

        // A reason, when present, is shown as given. A missing reason falls back to the default
        // rejection text.
        struct Case { QJsonValue reason; QString shown; };
        const Case cases[] = {{QStringLiteral("Simdi olmaz."), QStringLiteral("Simdi olmaz.")},
                              {QJsonValue(), QStringLiteral("Baglanti host tarafindan reddedildi.")}};
        // receivedOfType accumulates across every pane of this Live, and each open() sends one
        // connect-request. The waits therefore compare against a running total: 1, then 2, then 3
        // for the silent pane.
        int requests = 0;
        for (const Case &c : cases) {
            auto &pane = s.open();
            ++requests;
            QTRY_COMPARE_WITH_TIMEOUT(s.host.receivedOfType(QStringLiteral("connect-request")).size(), requests, kWait);
            const QJsonObject request = s.host.receivedOfType(QStringLiteral("connect-request")).last();
            QCOMPARE(request.value(QLatin1String("code")).toString(), s.host.code);
            // An ordinary open omits the silentReconnect key entirely, rather than sending it as
            // false.
            QVERIFY(!request.contains(QLatin1String("silentReconnect")));
            QTRY_COMPARE_WITH_TIMEOUT(pane.statusText(), QStringLiteral("Host onayi bekleniyor..."), kWait);
            QVERIFY(pane.isWaitingBeforeStream());
            QJsonObject decision{{QStringLiteral("type"), QStringLiteral("connect-decision")},
                                 {QStringLiteral("approved"), false}};
            // QJsonValue() is Null, so the second case sends a decision with no "reason" key at
            // all.
            if (!c.reason.isNull())
                decision.insert(QStringLiteral("reason"), c.reason);
            s.host.send(decision);
            QTRY_VERIFY_WITH_TIMEOUT(pane.ended(), kWait);
            QCOMPARE(pane.statusText(), c.shown);
            QVERIFY(s.viewerApp.hasToast(c.shown, ToastType::Warning));
            // A rejected pane is ended with approved() still false.
            QVERIFY(!pane.approved());
        }

        // A pane that continues a session asks silently, with the token, and
        // shows the video area once the request is out.
        auto &silent = s.open(ViewerSessionPaneInputs::fromDetachedSession(
            {s.entryId, s.host.code, s.host.password, QStringLiteral("token-from-window")}));
        // Right after open() the pane is still validating, so it reports the waiting state.
        QVERIFY(silent.isWaitingBeforeStream()); // validating
        ++requests;
        QTRY_COMPARE_WITH_TIMEOUT(s.host.receivedOfType(QStringLiteral("connect-request")).size(), requests, kWait);
        const QJsonObject request = s.host.receivedOfType(QStringLiteral("connect-request")).last();
        // A pane built from a detached session marks its request silentReconnect:true and passes
        // on the token it was given.
        QCOMPARE(request.value(QLatin1String("silentReconnect")), QJsonValue(true));
        QCOMPARE(request.value(QLatin1String("resumeToken")).toString(), QStringLiteral("token-from-window"));
        QTRY_COMPARE_WITH_TIMEOUT(silent.statusText(), QStringLiteral("Baglanti devam ettiriliyor..."), kWait);
        // Once the silent request is out, the pane leaves the waiting state and the video area is
        // shown.
        QVERIFY(!silent.isWaitingBeforeStream());
        s.host.approve();
        // After approval the silent pane shows the resume text instead of the ordinary
        // "Onaylandi..." text, and it stays out of the waiting state.
        QTRY_COMPARE_WITH_TIMEOUT(silent.statusText(), QStringLiteral("Mevcut oturum geri aliniyor..."), kWait);
        QVERIFY(!silent.isWaitingBeforeStream());
    }

    // Checks that an offer arriving before approval is dropped while early candidates are filtered
    // and deduplicated. The later snapshot must then establish the stream with each distinct
    // candidate applied once.
    void offerBeforeApprovalThenSnapshot()
    {
        Live s(m_service->baseUrl());
        QVERIFY(s.host.createSession());
        auto &pane = s.open();
        QTRY_COMPARE_WITH_TIMEOUT(s.host.receivedOfType(QStringLiteral("connect-request")).size(), 1, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(pane.statusText(), QStringLiteral("Host onayi bekleniyor..."), kWait);

        // The offer comes before the approval: dropped.
        s.host.sendCandidates = false;
        // The host shares while the request is still pending. The pane drops the offer, moves its
        // status to "Onay bekleniyor..." and stays in the waiting state.
        QVERIFY(s.host.startShare(true));
        QTRY_COMPARE_WITH_TIMEOUT(pane.statusText(), QStringLiteral("Onay bekleniyor..."), kWait);
        QVERIFY(pane.isWaitingBeforeStream());
        // Gathering must finish so localCandidates holds the full set before the first one is
        // copied and before the snapshot is sent.
        QTRY_VERIFY_WITH_TIMEOUT(s.host.pc->iceGatheringState() == webrtc::IceGatheringState::Complete, kWait);
        QVERIFY(!s.host.localCandidates.isEmpty());

        // "fromHost": a false Boolean or any text but "true" is the viewer's own; absent passes.
        const QJsonObject first = s.host.localCandidates.first().toIceMessage(true);
        auto withFromHost = [&](const QJsonValue &v) {
            QJsonObject m = first;
            // QJsonValue::Undefined is used to mean "remove the key", since an undefined value
            // cannot be stored in a JSON object.
            if (v.isUndefined())
                m.remove(QStringLiteral("fromHost"));
            else
                m.insert(QStringLiteral("fromHost"), v);
            return m;
        };
        // Five sends: false and "false" are rejected as the viewer's own. The absent value, the
        // repeated absent value and "true" are accepted but are the same candidate. 3 accepted
        // with one key leaves exactly 1 pending.
        s.host.send(withFromHost(false));
        s.host.send(withFromHost(QStringLiteral("false")));
        s.host.send(withFromHost(QJsonValue::Undefined));
        s.host.send(withFromHost(QJsonValue::Undefined)); // the same candidate twice: queued once
        s.host.send(withFromHost(QStringLiteral("true")));
        // With no offer applied yet, accepted candidates are held in the pending queue rather than
        // applied.
        QTRY_COMPARE_WITH_TIMEOUT(pane.pendingIceCount(), 1, kWait);

        // The token is passed with the approval. The status text changes, but the pane stays
        // waiting until media flows.
        s.host.approve(QStringLiteral("token-snap"));
        QTRY_COMPARE_WITH_TIMEOUT(pane.statusText(), QStringLiteral("Onaylandi. Host ekran secimi yapiyor..."), kWait);
        QVERIFY(pane.isWaitingBeforeStream());
        // The snapshot carries the offer and every candidate, the queued one again.
        s.host.send(s.host.snapshot());
        // answerApplied becomes true once the host has set the viewer's answer, so the snapshot's
        // offer was taken even though the earlier one was dropped.
        QTRY_VERIFY_WITH_TIMEOUT(s.host.answerApplied, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(pane.streaming(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(s.host.connected(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(pane.statusText(), QStringLiteral("Ekran goruntuleniyor."), kWait);
        // The snapshot resends every local candidate, including the one already pending. Counting
        // distinct keys shows duplicates across the queue and the snapshot are applied once.
        QSet<QString> unique;
        for (const auto &c : std::as_const(s.host.localCandidates))
            unique.insert(c.key());
        QCOMPARE(pane.appliedIceCount(), int(unique.size()));
        // The pending queue is emptied once the offer is applied.
        QCOMPARE(pane.pendingIceCount(), 0);
        // A later offer on the same connection is ignored.
        s.host.send({{QStringLiteral("type"), QStringLiteral("offer")}, {QStringLiteral("sdp"), s.host.offerSdp}});
        // The absence of a message cannot be polled for, so the test sleeps briefly. It then
        // checks that no second answer was produced.
        QTest::qWait(300);
        QCOMPARE(s.host.receivedOfType(QStringLiteral("answer")).size(), 1);
    }

    // Builds the shared session used by the three later tests. It covers input queueing before the
    // channel exists, the flush order, pointer mapping and settings changes during streaming.
    void approvalStreamQueuesAndSettings()
    {
        m_live = std::make_unique<Live>(m_service->baseUrl());
        Live &s = *m_live;
        QVERIFY(s.host.createSession());
        // keepAliveSeconds 0 yields an interval of 0 ms here. Later, 5 seconds gives 5000 ms, so
        // the interval is the seconds times 1000.
        const auto settings = ViewerSessionSettings::defaults()->copyWith({.keepAliveSeconds = 0});
        auto &pane = s.open(settings);
        QCOMPARE(pane.keepAliveIntervalMs(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(pane.statusText(), QStringLiteral("Host onayi bekleniyor..."), kWait);

        // 401 reliable messages before the channel exists: the oldest one is dropped.
        for (int i = 0; i <= 400; ++i)
            pane.sendReliableInput(InputEventMapper::keyDown(QString::number(i)));
        for (int i = 0; i < 3; ++i)
            pane.sendRealtimeInput(InputEventMapper::mouseMove(0.1 * i, 0.5));
        QCOMPARE(pane.reliableQueueSize(), 400);
        QCOMPARE(pane.realtimeQueueSize(), 3);

        // token-1 is stored as the resume token; iceLossReconnectsSilently later expects it in the
        // silent request.
        s.host.approve(QStringLiteral("token-1"));
        QTRY_COMPARE_WITH_TIMEOUT(pane.statusText(), QStringLiteral("Onaylandi. Host ekran secimi yapiyor..."), kWait);
        QVERIFY(pane.approved());
        QVERIFY(pane.resumeToken() == QStringLiteral("token-1"));
        QVERIFY(s.host.startShare());
        QTRY_VERIFY_WITH_TIMEOUT(pane.streaming(), kWait);
        QVERIFY(pane.remoteVideoTrackObject());
        QTRY_VERIFY_WITH_TIMEOUT(s.host.connected(), kWait);
        // The success toast is the host's code followed by " baglandi!".
        QTRY_VERIFY_WITH_TIMEOUT(s.viewerApp.hasToast(s.host.code + QStringLiteral(" baglandi!"), ToastType::Success),
                                 kWait);
        QCOMPARE(pane.statusText(), QStringLiteral("Ekran goruntuleniyor."));
        QVERIFY(!pane.isWaitingBeforeStream());

        // Flush order: cursor visibility, the settings, then the newest 400 in order.
        QTRY_COMPARE_WITH_TIMEOUT(s.host.messagesOn(QStringLiteral("inputReliable")).size(), 402, kWait);
        const auto reliable = s.host.messagesOn(QStringLiteral("inputReliable"));
        // visible is false with the default settings and becomes true after hideHostCursor is set
        // to false below.
        QCOMPARE(reliable[0], parseJson(QStringLiteral("{\"type\":\"cursorVisibility\",\"visible\":false}")));
        QCOMPARE(reliable[1].value(QLatin1String("type")).toString(), QStringLiteral("session-settings"));
        QCOMPARE(reliable[1].value(QLatin1String("settings")).toObject(), settings->toRuntimeMap());
        QCOMPARE(reliable[2], keyDownOf(1));
        QCOMPARE(reliable[401], keyDownOf(400));
        QTRY_COMPARE_WITH_TIMEOUT(s.host.messagesOn(QStringLiteral("inputRealtime")).size(), 3, kWait);
        // After the flush nothing is left in the reliable queue.
        QCOMPARE(pane.reliableQueueSize(), 0);

        // The video area's events reach the host.
        pane.setVideoGeometry(1000, 500, 320, 240);
        pane.pointerPressed(500, 250, int(Qt::RightButton));
        pane.pointerReleased(500, 250, int(Qt::NoButton));
        QTRY_COMPARE_WITH_TIMEOUT(s.host.messagesOn(QStringLiteral("inputReliable"), QStringLiteral("mouseUp")).size(),
                                  1, kWait);
        const QJsonObject down =
            s.host.messagesOn(QStringLiteral("inputReliable"), QStringLiteral("mouseDown")).first();
        QCOMPARE(down.value(QLatin1String("button")).toInt(), 2);
        QCOMPARE(down.value(QLatin1String("x")).toDouble(), 0.5);

        // A new record during the session: cursor and settings again, keep-alive every 5 s.
        const auto changed = settings->copyWith({.hideHostCursor = false, .keepAliveSeconds = 5});
        const int before = s.host.messagesOn(QStringLiteral("inputReliable")).size();
        pane.setSettings(changed);
        QCOMPARE(pane.keepAliveIntervalMs(), 5000);
        // Passing the same instance again triggers nothing, so only one cursorVisibility/settings
        // pair is expected after before.
        pane.setSettings(changed); // the same instance: nothing to do
        QTRY_COMPARE_WITH_TIMEOUT(s.host.messagesOn(QStringLiteral("inputReliable")).size(), before + 2, kWait);
        const auto after = s.host.messagesOn(QStringLiteral("inputReliable"));
        QCOMPARE(after[before], parseJson(QStringLiteral("{\"type\":\"cursorVisibility\",\"visible\":true}")));
        QCOMPARE(after[before + 1].value(QLatin1String("settings")).toObject(), changed->toRuntimeMap());
        // No keep-alive goes out immediately on the change. The first one is expected within the
        // 9000 ms wait, which is the 5000 ms interval plus margin.
        QCOMPARE(s.host.messagesOn(QStringLiteral("inputReliable"), QStringLiteral("session-keepalive")).size(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            !s.host.messagesOn(QStringLiteral("inputReliable"), QStringLiteral("session-keepalive")).isEmpty(), 9000);
        const QJsonObject keepAlive =
            s.host.messagesOn(QStringLiteral("inputReliable"), QStringLiteral("session-keepalive")).first();
        // Only checks that the keep-alive carries a numeric "ts" above this threshold, not an
        // exact value.
        QVERIFY(keepAlive.value(QLatin1String("ts")).toDouble() > 1.6e12);
    }

    // Declared under private slots and defined out of class. moc still registers them as slots,
    // and they run after approvalStreamQueuesAndSettings because of where they are declared.
    void featureMessagesBothWays();
    void recordingByConsent();
    void iceLossReconnectsSilently();
};

void TestViewerSession::featureMessagesBothWays()
{
    // Reuses the shared session and is skipped rather than failed when the earlier test did not
    // leave it streaming.
    if (!m_live || !m_live->pane || !m_live->pane->streaming())
        QSKIP("needs the streaming session of approvalStreamQueuesAndSettings");
    Live &s = *m_live;
    ViewerSessionPaneState &pane = *s.pane;
    // Both feature channels must be open on the host side before anything is sent on them.
    QTRY_VERIFY_WITH_TIMEOUT(s.host.channelOpen(QStringLiteral("files")) && s.host.channelOpen(QStringLiteral("clipboard")),
                             kWait);

    // Clipboard from the host: applied, and not echoed back by the next tick.
    s.host.sendOn(QStringLiteral("clipboard"),
                  {{QStringLiteral("type"), QStringLiteral("clipboard-sync")}, {QStringLiteral("text"), QStringLiteral("merhaba")}});
    // Receiving clipboard-sync writes the text to the platform clipboard exactly once.
    QTRY_COMPARE_WITH_TIMEOUT(s.platform->clipboardWrites, QStringList{QStringLiteral("merhaba")}, kWait);
    // Blanks are not sent; a local text is, trimmed.
    s.platform->clipboard = QStringLiteral("   ");
    // 1.1 s is long enough for the periodic local-clipboard check to run. An empty message list
    // then proves both that the blank was skipped and that "merhaba" was not sent back.
    QTest::qWait(1100);
    QVERIFY(s.host.messagesOn(QStringLiteral("clipboard")).isEmpty());
    // Leading and trailing whitespace, including the newline, is trimmed before sending: "  yerel
    // metin \n" becomes "yerel metin".
    s.platform->clipboard = QStringLiteral("  yerel metin \n");
    QTRY_COMPARE_WITH_TIMEOUT(s.host.messagesOn(QStringLiteral("clipboard")).size(), 1, kWait);
    QCOMPARE(s.host.messagesOn(QStringLiteral("clipboard")).first().value(QLatin1String("text")).toString(),
             QStringLiteral("yerel metin"));

    // A file from the host: offered, accepted by the user, received and saved under a safe name.
    QByteArray payload(20000, 'x');
    // Filling with a..z in a cycle makes any misordered or lost chunk change the saved content.
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char('a' + i % 26);
    // Sends fileStart with an announced size that may differ from the real byte count, then
    // fileChunk frames, then fileEnd. 20000 bytes split at 14336 gives two chunks, index 0 (14336
    // bytes) and index 1 (5664 bytes).
    auto sendFrames = [&](const QString &id, const QString &name, const QByteArray &bytes, qint64 announced) {
        s.host.sendOn(QStringLiteral("files"), {{QStringLiteral("type"), QStringLiteral("fileStart")},
                                                {QStringLiteral("id"), id},
                                                {QStringLiteral("name"), name},
                                                {QStringLiteral("size"), announced}});
        for (qint64 off = 0, index = 0; off < bytes.size(); off += 14336, ++index)
            s.host.sendOn(QStringLiteral("files"), {{QStringLiteral("type"), QStringLiteral("fileChunk")},
                                                    {QStringLiteral("id"), id},
                                                    {QStringLiteral("index"), index},
                                                    {QStringLiteral("data"), QString::fromLatin1(bytes.mid(off, 14336).toBase64())}});
        s.host.sendOn(QStringLiteral("files"), {{QStringLiteral("type"), QStringLiteral("fileEnd")}, {QStringLiteral("id"), id}});
    };
    auto offer = [&](const QString &id, const QString &name, qint64 size) {
        s.host.sendOn(QStringLiteral("files"), {{QStringLiteral("type"), QStringLiteral("file-offer")},
                                                {QStringLiteral("id"), id},
                                                {QStringLiteral("name"), name},
                                                {QStringLiteral("size"), size}});
    };
    // Returns the "accepted" flag of the first decision for this id, or nullopt while none has
    // arrived. This lets QTRY wait on has_value().
    auto decisionFor = [&](const QString &id) -> std::optional<bool> {
        for (const QJsonObject &m : s.host.messagesOn(QStringLiteral("files"), QStringLiteral("file-decision")))
            if (m.value(QLatin1String("id")).toString() == id)
                return m.value(QLatin1String("accepted")).toBool();
        return std::nullopt;
    };

    // The characters ':', '/' and '?' are each replaced by '_', so "a:b/c?.txt" is saved as
    // "a_b_c_.txt" under ZunoTransfers. The platform double's prompt counts once and accepts.
    offer(QStringLiteral("f1"), QStringLiteral("a:b/c?.txt"), payload.size());
    QTRY_VERIFY_WITH_TIMEOUT(decisionFor(QStringLiteral("f1")).has_value(), kWait);
    QCOMPARE(*decisionFor(QStringLiteral("f1")), true);
    QCOMPARE(s.platform->prompts, 1);
    sendFrames(QStringLiteral("f1"), QStringLiteral("a:b/c?.txt"), payload, payload.size());
    QTRY_COMPARE_WITH_TIMEOUT(s.platform->savedPaths.size(), 1, kWait);
    QVERIFY(s.platform->savedPaths.first().endsWith(QLatin1String("/ZunoTransfers/a_b_c_.txt")));
    QFile saved(s.platform->savedPaths.first());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), payload);
    QVERIFY(s.viewerApp.hasToast(QStringLiteral("Dosya alindi: ") + s.platform->savedPaths.first(), ToastType::Success));

    // Never offered: refused. Too large: declined without asking. Longer than announced: dropped.
    sendFrames(QStringLiteral("never-offered"), QStringLiteral("x.bin"), payload, payload.size());
    QTRY_VERIFY_WITH_TIMEOUT(s.viewerApp.hasToast(QStringLiteral("Gecersiz dosya baslatma"), ToastType::Warning), kWait);
    // 300 × 1048576 = 314572800 bytes exceeds the limit. It is declined without a prompt, so
    // prompts ends at 3 (f1, f2, f3).
    offer(QStringLiteral("big"), QStringLiteral("big.iso"), 300LL * 1048576);
    QTRY_VERIFY_WITH_TIMEOUT(decisionFor(QStringLiteral("big")).has_value(), kWait);
    QCOMPARE(*decisionFor(QStringLiteral("big")), false);
    QVERIFY(s.viewerApp.hasToast(QStringLiteral("Dosya reddedildi: boyut limiti asildi."), ToastType::Warning));
    offer(QStringLiteral("f2"), QStringLiteral(".."), 10);
    QTRY_VERIFY_WITH_TIMEOUT(decisionFor(QStringLiteral("f2")).has_value(), kWait);
    // 20 bytes arrive against an announced 10, so the transfer is dropped and the warning names
    // the file "..".
    sendFrames(QStringLiteral("f2"), QStringLiteral(".."), payload.left(20), 10);
    QTRY_VERIFY_WITH_TIMEOUT(s.viewerApp.hasToast(QStringLiteral("Dosya boyutu uyusmadi: .."), ToastType::Warning), kWait);
    offer(QStringLiteral("f3"), QStringLiteral(".."), 10);
    QTRY_VERIFY_WITH_TIMEOUT(decisionFor(QStringLiteral("f3")).has_value(), kWait);
    // The size matches here. The name ".." is not used as given, and the file is saved as
    // "dosya.bin".
    sendFrames(QStringLiteral("f3"), QStringLiteral(".."), payload.left(10), 10);
    QTRY_COMPARE_WITH_TIMEOUT(s.platform->savedPaths.size(), 2, kWait);
    QVERIFY(s.platform->savedPaths.last().endsWith(QLatin1String("/ZunoTransfers/dosya.bin")));
    QCOMPARE(s.platform->prompts, 3);

    // A file to the host, from the window's "send file" command.
    s.platform->nextPick = ViewerPickedFile{QStringLiteral("rapor.txt"), payload};
    s.bus.sendFile(s.entryId);
    QVERIFY(pane.filePickBusy());
    // The second command is ignored while the first is busy, which the final picks == 1 confirms.
    s.bus.sendFile(s.entryId); // ignored while the first runs
    QTRY_COMPARE_WITH_TIMEOUT(s.host.messagesOn(QStringLiteral("files"), QStringLiteral("file-offer")).size(), 1, kWait);
    const QJsonObject outOffer = s.host.messagesOn(QStringLiteral("files"), QStringLiteral("file-offer")).first();
    QCOMPARE(outOffer.value(QLatin1String("name")).toString(), QStringLiteral("rapor.txt"));
    QCOMPARE(outOffer.value(QLatin1String("size")).toInteger(), payload.size());
    // The host accepts by echoing the offer's own id; only then are chunks sent.
    s.host.sendOn(QStringLiteral("files"), {{QStringLiteral("type"), QStringLiteral("file-decision")},
                                            {QStringLiteral("id"), outOffer.value(QLatin1String("id"))},
                                            {QStringLiteral("accepted"), true}});
    QTRY_COMPARE_WITH_TIMEOUT(s.host.messagesOn(QStringLiteral("files"), QStringLiteral("fileEnd")).size(), 1, kWait);
    QByteArray received;
    for (const QJsonObject &chunk : s.host.messagesOn(QStringLiteral("files"), QStringLiteral("fileChunk")))
        received += QByteArray::fromBase64(chunk.value(QLatin1String("data")).toString().toLatin1());
    QCOMPARE(received, payload);
    // The 20000 bytes sent to the host also arrive in exactly two chunks, and their decoded
    // concatenation equals the payload.
    QCOMPARE(s.host.messagesOn(QStringLiteral("files"), QStringLiteral("fileChunk")).size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(s.viewerApp.hasToast(QStringLiteral("Gonderildi: rapor.txt"), ToastType::Success), kWait);
    QVERIFY(!pane.filePickBusy());
    QCOMPARE(s.platform->picks, 1);

    // Copy a file by shortcut; the host asks for it and gets an offer.
    ViewerKeyInput copy{ViewerKeyInput::Phase::Down, QStringLiteral("C"), 'c', true, false, true};
    s.platform->nextPick = ViewerPickedFile{QStringLiteral("kopya.bin"), QByteArray(1536, '\1')};
    QVERIFY(pane.handleKey(copy));
    // 1536 bytes / 1024 = 1.5, shown as "1.5 KB"; 2048 bytes is shown as "2.0 KB".
    QCOMPARE(pane.bannerText(), QStringLiteral("Dosya panoya alindi: kopya.bin (1.5 KB)."));
    QTRY_COMPARE_WITH_TIMEOUT(s.host.messagesOn(QStringLiteral("files"), QStringLiteral("file-clipboard-set")).size(), 1,
                              kWait);
    QCOMPARE(s.host.messagesOn(QStringLiteral("files"), QStringLiteral("file-clipboard-set")).first(),
             parseJson(QStringLiteral("{\"type\":\"file-clipboard-set\",\"name\":\"kopya.bin\",\"size\":1536}")));
    // A paste request from the host answers with a file-offer for the copied file, the second
    // offer on this channel.
    s.host.sendOn(QStringLiteral("files"), {{QStringLiteral("type"), QStringLiteral("file-clipboard-paste-request")}});
    QTRY_COMPARE_WITH_TIMEOUT(s.host.messagesOn(QStringLiteral("files"), QStringLiteral("file-offer")).size(), 2, kWait);
    QCOMPARE(s.host.messagesOn(QStringLiteral("files"), QStringLiteral("file-offer")).last().value(QLatin1String("name")),
             QJsonValue(QStringLiteral("kopya.bin")));

    // Paste the host's file: Control + Shift + V twice in a row sends one request.
    s.host.sendOn(QStringLiteral("files"), {{QStringLiteral("type"), QStringLiteral("file-clipboard-set")},
                                            {QStringLiteral("name"), QStringLiteral("uzak.txt")},
                                            {QStringLiteral("size"), 2048}});
    QTRY_COMPARE_WITH_TIMEOUT(pane.bannerText(), QStringLiteral("Host panoya dosya aldi: uzak.txt (2.0 KB)"), kWait);
    ViewerKeyInput paste{ViewerKeyInput::Phase::Down, QStringLiteral("V"), 'v', true, false, true};
    // The second press inside the window sends no second request, and the 300 ms wait confirms
    // none arrived.
    QVERIFY(pane.handleKey(paste));
    QVERIFY(pane.handleKey(paste));
    QCOMPARE(pane.bannerText(), QStringLiteral("Yapistirma istendi: uzak.txt"));
    QTest::qWait(300);
    QCOMPARE(s.host.messagesOn(QStringLiteral("files"), QStringLiteral("file-clipboard-paste-request")).size(), 1);
    const int keysBefore = s.host.messagesOn(QStringLiteral("inputReliable"), QStringLiteral("keyDown")).size();
    // 300 + 700 ms exceeds the 900 ms window, so the next press may send again.
    QTest::qWait(700); // 900 ms after the first request another one may go
    // Without Shift, Control + V both sends a paste request and forwards the key, which raises the
    // keyDown count by one.
    paste.shift = false; // Control + V: a request and the keys
    QVERIFY(pane.handleKey(paste));
    QTRY_COMPARE_WITH_TIMEOUT(
        s.host.messagesOn(QStringLiteral("files"), QStringLiteral("file-clipboard-paste-request")).size(), 2, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(s.host.messagesOn(QStringLiteral("inputReliable"), QStringLiteral("keyDown")).size(),
                              keysBefore + 1, kWait);
}

// Covers a host-initiated request approved in a modal, then a viewer-initiated request with one
// automatic repeat, the start and stop of a local recording, and how host record states are
// reported.
void TestViewerSession::recordingByConsent()
{
    if (!m_live || !m_live->pane || !m_live->pane->streaming())
        QSKIP("needs the streaming session of approvalStreamQueuesAndSettings");
    Live &s = *m_live;
    ViewerSessionPaneState &pane = *s.pane;

    // The host asks; the viewer's user agrees in the modal.
    s.host.send({{QStringLiteral("type"), QStringLiteral("record-request")},
                 {QStringLiteral("requestId"), QStringLiteral("r-host")},
                 {QStringLiteral("by"), QStringLiteral("host")}});
    QTRY_COMPARE_WITH_TIMEOUT(s.viewerApp.confirmIds.size(), 1, kWait);
    QCOMPARE(s.viewerApp.confirmTitles.first(), QStringLiteral("Kayit Onayi"));
    // Answering the modal with 1 produces an approval, and the decision is sent with by "viewer"
    // and an explicit null reason.
    s.viewerApp.context->toast().answerConfirm(s.viewerApp.confirmIds.first(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(s.host.receivedOfType(QStringLiteral("record-decision")).size(), 1, kWait);
    QCOMPARE(s.host.receivedOfType(QStringLiteral("record-decision")).first(),
             parseJson(QStringLiteral("{\"type\":\"record-decision\",\"requestId\":\"r-host\",\"approved\":true,"
                                      "\"by\":\"viewer\",\"reason\":null}")));
    QVERIFY(s.viewerApp.hasToast(QStringLiteral("Kayit talebi onaylandi.")));

    // The viewer asks; pressing twice sends one request, repeated once after 3 s.
    s.bus.toggleRecord(s.entryId);
    // The second toggle, made while a request is pending, sends nothing new. The one repeat comes
    // about 3 s later and is awaited for up to 8000 ms.
    s.bus.toggleRecord(s.entryId);
    QVERIFY(pane.recordRequestPending());
    QTRY_COMPARE_WITH_TIMEOUT(s.host.receivedOfType(QStringLiteral("record-request")).size(), 2, 8000);
    const auto requests = s.host.receivedOfType(QStringLiteral("record-request"));
    QCOMPARE(requests[0].value(QLatin1String("message")).toString(), QStringLiteral("Viewer tarafi kayit baslatmak istiyor."));
    QCOMPARE(requests[1].value(QLatin1String("message")).toString(), QStringLiteral("Kayit izni tekrar istendi."));
    // The repeat reuses the first requestId, so a single decision answers both.
    QCOMPARE(requests[0].value(QLatin1String("requestId")), requests[1].value(QLatin1String("requestId")));
    // A decision for another request changes nothing.
    s.host.send({{QStringLiteral("type"), QStringLiteral("record-decision")},
                 {QStringLiteral("requestId"), QStringLiteral("other")},
                 {QStringLiteral("approved"), true}});
    s.host.send({{QStringLiteral("type"), QStringLiteral("record-decision")},
                 {QStringLiteral("requestId"), requests[0].value(QLatin1String("requestId"))},
                 {QStringLiteral("approved"), true},
                 {QStringLiteral("by"), QStringLiteral("host")}});
    QTRY_VERIFY_WITH_TIMEOUT(pane.recording(), kWait);
    QVERIFY(!pane.recordRequestPending());
    QTRY_COMPARE_WITH_TIMEOUT(s.host.receivedOfType(QStringLiteral("record-state")).size(), 1, kWait);
    QCOMPARE(s.host.receivedOfType(QStringLiteral("record-state")).first().value(QLatin1String("state")).toString(),
             QStringLiteral("started"));
    QVERIFY(s.viewerApp.hasToast(QStringLiteral("Kayit basladi."), ToastType::Success));
    // Lets the recording run for a while before it is stopped.
    QTest::qWait(1500);
    // Toggling while recording stops it at once and sends a second record-state.
    s.bus.toggleRecord(s.entryId);
    QVERIFY(!pane.recording());
    QTRY_COMPARE_WITH_TIMEOUT(s.host.receivedOfType(QStringLiteral("record-state")).size(), 2, kWait);
    QVERIFY(s.viewerApp.hasToast(QStringLiteral("Kayit durduruldu."), ToastType::Info));
    // The finished file is accepted in either the Videos folder of the temporary home or the home
    // itself.
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(m_home.filePath(QStringLiteral("Videos")))
                                  .entryList({QStringLiteral("zuno-viewer-record-*.webm")}, QDir::Files)
                                  .isEmpty()
                                 || !QDir(m_home.path())
                                         .entryList({QStringLiteral("zuno-viewer-record-*.webm")}, QDir::Files)
                                         .isEmpty(),
                             kWait);

    // The host's record states are told to the user.
    s.host.send({{QStringLiteral("type"), QStringLiteral("record-state")}, {QStringLiteral("state"), QStringLiteral("started")}});
    // A host-side record state is only shown to the user as an info toast.
    QTRY_VERIFY_WITH_TIMEOUT(s.viewerApp.hasToast(QStringLiteral("host tarafi kaydi baslatti."), ToastType::Info), kWait);
}

// Drives the ICE state directly to exercise the silent reconnect. It then finishes the shared
// session by a host disconnect, so it must stay the last test that uses m_live.
void TestViewerSession::iceLossReconnectsSilently()
{
    if (!m_live || !m_live->pane || !m_live->pane->streaming())
        QSKIP("needs the streaming session of approvalStreamQueuesAndSettings");
    Live &s = *m_live;
    ViewerSessionPaneState &pane = *s.pane;
    const int requestsBefore = s.host.receivedOfType(QStringLiteral("connect-request")).size();

    // Disconnected warns immediately, sets reconnecting and changes the status before any new
    // request is made.
    pane.onIceConnectionState(webrtc::IceConnectionState::Disconnected);
    QVERIFY(s.viewerApp.hasToast(QStringLiteral("Baglanti kesildi."), ToastType::Warning));
    QVERIFY(pane.reconnecting());
    QCOMPARE(pane.statusText(), QStringLiteral("Baglanti yeniden kuruluyor..."));

    // After 2 s: stopped, validated again, and a silent request with the host's token.
    QTRY_COMPARE_WITH_TIMEOUT(s.host.receivedOfType(QStringLiteral("connect-request")).size(), requestsBefore + 1, kWait);
    const QJsonObject request = s.host.receivedOfType(QStringLiteral("connect-request")).last();
    QCOMPARE(request.value(QLatin1String("silentReconnect")), QJsonValue(true));
    QCOMPARE(request.value(QLatin1String("resumeToken")).toString(), QStringLiteral("token-1"));
    // While reconnecting, the pane stays streaming, not ended and not waiting, so the video area
    // remains.
    QVERIFY(pane.streaming());
    QVERIFY(!pane.ended());
    QVERIFY(!pane.isWaitingBeforeStream());

    // Failing again during that attempt starts no second one.
    pane.onIceConnectionState(webrtc::IceConnectionState::Failed);
    QVERIFY(s.viewerApp.hasToast(QStringLiteral("Baglanti kurulamadi!"), ToastType::Error));
    QTest::qWait(2600);
    QCOMPARE(s.host.receivedOfType(QStringLiteral("connect-request")).size(), requestsBefore + 1);

    // The host continues silently with a new share.
    s.host.approve(QStringLiteral("token-2"));
    QTRY_COMPARE_WITH_TIMEOUT(pane.statusText(), QStringLiteral("Mevcut oturum geri aliniyor..."), kWait);
    QVERIFY(s.host.startShare());
    QTRY_VERIFY_WITH_TIMEOUT(s.host.connected(), kWait);
    // The reconnecting state clears once the new share connects.
    QTRY_VERIFY_WITH_TIMEOUT(!pane.reconnecting(), kWait);
    QCOMPARE(pane.resumeToken(), QStringLiteral("token-2"));
    // A move to another window carries the newest token.
    const ViewerDetachedSession moved = pane.detachedSession();
    QCOMPARE(moved.resumeToken, QStringLiteral("token-2"));
    QCOMPARE(moved.code, s.host.code);
    // After the reconnect the host receives at least two reliable messages, the first being
    // cursorVisibility.
    QTRY_VERIFY_WITH_TIMEOUT(s.host.messagesOn(QStringLiteral("inputReliable")).size() >= 2, kWait);
    QCOMPARE(s.host.messagesOn(QStringLiteral("inputReliable")).first().value(QLatin1String("type")).toString(),
             QStringLiteral("cursorVisibility"));

    // The host leaving ends the session; a viewer leaving is not our business.
    s.host.send({{QStringLiteral("type"), QStringLiteral("peer-disconnected")}, {QStringLiteral("role"), QStringLiteral("viewer")}});
    // Sleeps briefly because the absence of an effect cannot be polled; a viewer-role disconnect
    // must leave the pane running.
    QTest::qWait(300);
    QVERIFY(!pane.ended());
    // Only a host-role disconnect ends the pane, with its own status, a warning toast and the peer
    // connection released.
    s.host.send({{QStringLiteral("type"), QStringLiteral("peer-disconnected")}, {QStringLiteral("role"), QStringLiteral("host")}});
    QTRY_VERIFY_WITH_TIMEOUT(pane.ended(), kWait);
    QCOMPARE(pane.statusText(), QStringLiteral("Host baglantiyi kapatti."));
    QVERIFY(s.viewerApp.hasToast(QStringLiteral("Host baglantidan ayrildi."), ToastType::Warning));
    QVERIFY(!pane.peerConnection());
}

// Generates main(), which creates the application object and runs the slots in declaration order.
// The .moc include after it is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestViewerSession)
#include "tst_viewer_session.moc"
