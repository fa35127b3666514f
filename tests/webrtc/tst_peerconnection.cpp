// Peer connections and data channels over loopback, inside a private network
// namespace: negotiation, the four session channels, messages, flow control and
// the failure paths a controller meets.
#include "PeerPair.h"

#include "webrtc/GstSupport.h"

#include <QSignalSpy>
#include <QTest>

using namespace zuno::webrtc;
using namespace zuno::webrtc::test;

namespace {
// Checks PeerConnection and DataChannel against a second PeerConnection over loopback, with
// PeerPair supplying the offerer/answerer pair. Connected opens the four session channels on the
// offerer before negotiating and counts opened signals per channel on both sides, so tests wait on
// allOpen() and then use outgoing (offerer ends, in kSessionChannels order) and incomingChannel()
// (answerer ends, found by label). The other tests build connections by hand to drive failures:
// bad descriptions, use after close, close during an operation, and a peer that disappears. kWait
// bounds the longer waits in milliseconds.
constexpr int kWait = 20000;

// Options for one session channel; maxRetransmits is empty for a fully reliable channel and 0 for
// one that never resends.
struct ChannelSpec
{
    const char *label;
    bool ordered;
    std::optional<int> maxRetransmits;
};

// The channels a host opens for a viewer, in this order.
const ChannelSpec kSessionChannels[] = {
    {"inputReliable", true, std::nullopt},
    {"inputRealtime", false, 0},
    {"files", true, std::nullopt},
    {"clipboard", true, std::nullopt},
};

struct Connected
{
    PeerPair pair;
    QList<DataChannel *> outgoing;
    // Counts opened signals per channel, keyed by pointer, for outgoing and incoming ends alike;
    // each is expected to reach exactly 1.
    QHash<DataChannel *, int> opens;

    Connected()
    {
        for (const ChannelSpec &spec : kSessionChannels) {
            DataChannelInit init;
            init.ordered = spec.ordered;
            init.maxRetransmits = spec.maxRetransmits;
            // A null result is still appended, so indexes into outgoing keep matching
            // kSessionChannels.
            DataChannel *dc = pair.offerer->createDataChannel(QString::fromLatin1(spec.label), init);
            outgoing << dc;
            if (dc)
                QObject::connect(dc, &DataChannel::opened, dc, [this, dc] { ++opens[dc]; });
        }
        // The answerer's ends are known only once its dataChannel signal hands them over, so their
        // counters are connected there.
        QObject::connect(pair.answerer.get(), &PeerConnection::dataChannel, pair.answerer.get(),
                         [this](DataChannel *dc) {
                             QObject::connect(dc, &DataChannel::opened, dc, [this, dc] { ++opens[dc]; });
                         });
        pair.negotiate();
    }

    // True only when all four channels have reached the answerer and every end on both sides,
    // eight in all, is open; a null outgoing channel counts as not open.
    bool allOpen() const
    {
        if (pair.incoming.size() != 4)
            return false;
        for (DataChannel *dc : outgoing + pair.incoming)
            if (!dc || dc->readyState() != DataChannel::ReadyState::Open)
                return false;
        return true;
    }
};
} // namespace

class TestPeerConnection : public QObject
{
    Q_OBJECT
private slots:
    void sessionChannelsOpenWithTheirOptions();
    void messagesBothWaysInOrder();
    void messageSizeLimit();
    void flowControlKeepsOrderAndSignalsLow();
    void invalidDescriptionsFailWithoutCrash_data();
    void invalidDescriptionsFailWithoutCrash();
    void candidatesAfterCloseFail();
    void closeDuringNegotiationFailsPendingOperations();
    void vanishingPeerIsNoticed();
    void cleanupTestCase() { detail::waitForDisposals(); }
};

void TestPeerConnection::sessionChannelsOpenWithTheirOptions()
{
    Connected c;
    QVERIFY(!c.outgoing.contains(nullptr));
    QTRY_VERIFY_WITH_TIMEOUT(c.allOpen(), kWait);
    QVERIFY2(c.pair.error.isEmpty(), qPrintable(c.pair.error));
    QTRY_VERIFY_WITH_TIMEOUT(c.pair.connected(), kWait);
    QCOMPARE(c.pair.offerer->signalingState(), SignalingState::Stable);
    QCOMPARE(c.pair.answerer->signalingState(), SignalingState::Stable);
    QCOMPARE(c.pair.offerer->connectionState(), PeerConnectionState::Connected);

    // Each announced once, with the options the offerer chose (arrival order is
    // not fixed: the channels open in parallel).
    for (int i = 0; i < 4; ++i) {
        DataChannel *in = c.pair.incomingChannel(QString::fromLatin1(kSessionChannels[i].label));
        QVERIFY(in);
        QCOMPARE(in->ordered(), kSessionChannels[i].ordered);
        // The realtime channel arrives with maxRetransmits 0, the others with none, and no channel
        // has a packet lifetime.
        QCOMPARE(in->maxRetransmits(), kSessionChannels[i].maxRetransmits);
        QVERIFY(!in->maxPacketLifeTime());
    }
    // Open actions ran exactly once on both sides, also for channels that were
    // already open when they were handed over.
    QTest::qWait(200);
    for (DataChannel *dc : c.outgoing + c.pair.incoming)
        QCOMPARE(c.opens.value(dc), 1);

    // Descriptions carry the m-line ids used for candidates.
    QVERIFY(c.pair.offerer->localDescription().sdp.contains(u"a=mid:"));
    QCOMPARE(c.pair.answerer->remoteDescription().type, QStringLiteral("offer"));
}

void TestPeerConnection::messagesBothWaysInOrder()
{
    Connected c;
    QTRY_VERIFY_WITH_TIMEOUT(c.allOpen(), kWait);
    // Index 2 of outgoing is files, in kSessionChannels order.
    DataChannel *hostFiles = c.outgoing.at(2);
    DataChannel *viewerFiles = c.pair.incomingChannel(QStringLiteral("files"));
    QStringList atViewer, atHost;
    QList<QByteArray> binaryAtHost;
    connect(viewerFiles, &DataChannel::messageReceived, this, [&](const QString &m) { atViewer << m; });
    connect(hostFiles, &DataChannel::messageReceived, this, [&](const QString &m) { atHost << m; });
    connect(hostFiles, &DataChannel::binaryMessageReceived, this, [&](const QByteArray &m) { binaryAtHost << m; });

    QStringList sent;
    for (int i = 0; i < 200; ++i) {
        // Non-ASCII text checks that strings arrive intact, and the index makes any reordering
        // visible.
        sent << QStringLiteral("{\"type\":\"fileChunk\",\"index\":%1,\"text\":\"Ğüşİöç\"}").arg(i);
        QVERIFY(hostFiles->send(sent.last()));
    }
    // Exactly MaxMessageSize bytes of ASCII, at the limit, so it must be accepted.
    const QByteArray big(DataChannel::MaxMessageSize, 'x');
    QVERIFY(viewerFiles->send(QString::fromLatin1(big)));
    QByteArray binary(DataChannel::MaxMessageSize, '\0');
    // The pattern i * 7 wraps at 256, so any byte out of place fails the comparison.
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char(i * 7);
    QVERIFY(viewerFiles->sendBinary(binary));

    QTRY_COMPARE_WITH_TIMEOUT(atViewer.size(), 200, kWait);
    QCOMPARE(atViewer, sent);
    QTRY_COMPARE_WITH_TIMEOUT(atHost.size(), 1, kWait);
    QCOMPARE(atHost.first().size(), big.size());
    QTRY_COMPARE_WITH_TIMEOUT(binaryAtHost.size(), 1, kWait);
    QCOMPARE(binaryAtHost.first(), binary);

    // The unordered, unreliable input channel still delivers on a clean loopback.
    DataChannel *realtime = c.outgoing.at(1);
    QStringList moves;
    connect(c.pair.incomingChannel(QStringLiteral("inputRealtime")), &DataChannel::messageReceived, this,
            [&](const QString &m) { moves << m; });
    QVERIFY(realtime->send(QStringLiteral("{\"type\":\"mouseMove\",\"x\":0.5,\"y\":0.5}")));
    QTRY_COMPARE_WITH_TIMEOUT(moves.size(), 1, kWait);
}

void TestPeerConnection::messageSizeLimit()
{
    Connected c;
    QTRY_VERIFY_WITH_TIMEOUT(c.allOpen(), kWait);
    // Index 3 is clipboard.
    DataChannel *out = c.outgoing.at(3);
    QString error = QStringLiteral("pending");
    // One character over the limit: send() returns false at once, the callback also reports an
    // error, and the channel stays open.
    QVERIFY(!out->send(QString(DataChannel::MaxMessageSize + 1, u'a'), [&](const QString &e) { error = e; }));
    QTRY_VERIFY(error != u"pending");
    QVERIFY(!error.isEmpty());
    QCOMPARE(out->readyState(), DataChannel::ReadyState::Open);

    // Sending on a closed channel reports an error, never success.
    out->close();
    QString closedError = QStringLiteral("pending");
    QVERIFY(!out->send(QStringLiteral("x"), [&](const QString &e) { closedError = e; }));
    QTRY_VERIFY(closedError != u"pending");
    QVERIFY(!closedError.isEmpty());
    // The peer sees the close.
    DataChannel *peer = c.pair.incomingChannel(QStringLiteral("clipboard"));
    QTRY_COMPARE_WITH_TIMEOUT(peer->readyState(), DataChannel::ReadyState::Closed, kWait);
}

void TestPeerConnection::flowControlKeepsOrderAndSignalsLow()
{
    Connected c;
    QTRY_VERIFY_WITH_TIMEOUT(c.allOpen(), kWait);
    DataChannel *out = c.outgoing.at(2);
    DataChannel *in = c.pair.incomingChannel(QStringLiteral("files"));
    // bufferedAmountLow is expected once the buffered bytes fall back to 64 KiB or below.
    out->setBufferedAmountLowThreshold(64 * 1024);
    QSignalSpy low(out, &DataChannel::bufferedAmountLow);

    // 6 MiB in 48 KiB messages, all queued at once: more than the transport buffer.
    constexpr int kCount = 128;
    int received = 0;
    bool inOrder = true;
    connect(in, &DataChannel::binaryMessageReceived, this, [&](const QByteArray &m) {
        // Each message must be 48 KiB and start with its sequence number; 128 messages stay below
        // 256, so the byte never wraps.
        inOrder = inOrder && m.size() == 48 * 1024 && quint8(m.at(0)) == quint8(received);
        ++received;
    });
    int completed = 0;
    quint64 peakBuffered = 0;
    for (int i = 0; i < kCount; ++i) {
        QVERIFY(out->sendBinary(QByteArray(48 * 1024, char(i)), [&](const QString &e) {
            QVERIFY(e.isEmpty());
            ++completed;
        }));
        // Sampled after each queued send; a peak above SendHighWater shows messages were held back
        // rather than refused.
        peakBuffered = qMax(peakBuffered, out->bufferedAmount());
    }
    QVERIFY(peakBuffered > DataChannel::SendHighWater);
    QTRY_COMPARE_WITH_TIMEOUT(received, kCount, kWait);
    QVERIFY(inOrder);
    QCOMPARE(completed, kCount);
    QTRY_VERIFY_WITH_TIMEOUT(out->bufferedAmount() == 0, kWait);
    QVERIFY(low.count() >= 1);
}

void TestPeerConnection::invalidDescriptionsFailWithoutCrash_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("sdp");
    QTest::addColumn<bool>("afterOffer");
    QTest::newRow("not sdp") << "offer" << "hello, this is not SDP" << false;
    QTest::newRow("empty") << "offer" << "" << false;
    QTest::newRow("json") << "offer" << "{\"type\":\"offer\"}" << false;
    QTest::newRow("unknown type") << "bogus" << "v=0" << false;
    QTest::newRow("truncated sdp") << "offer" << "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\n" << false;
    QTest::newRow("answer without offer") << "answer" << "" << true;
}

void TestPeerConnection::invalidDescriptionsFailWithoutCrash()
{
    QFETCH(QString, type);
    QFETCH(QString, sdp);
    QFETCH(bool, afterOffer);
    // A fresh connection that never made an offer, with one channel so it has something to offer
    // later.
    PeerConnection pc(loopbackConfig());
    pc.createDataChannel(QStringLiteral("inputReliable"));
    if (afterOffer) {
        // A valid answer-shaped description from another connection, applied before any offer.
        PeerPair other;
        other.offerer->createDataChannel(QStringLiteral("x"));
        other.negotiate();
        QTRY_VERIFY_WITH_TIMEOUT(other.answered, kWait);
        sdp = other.answerer->localDescription().sdp;
        QVERIFY(!sdp.isEmpty());
    }
    QString error;
    bool done = false;
    pc.setRemoteDescription({type, sdp}, [&](const QString &e) {
        error = e;
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, kWait);
    QVERIFY2(!error.isEmpty(), "an invalid description must fail");
    // A failed description must not be left half applied.
    QVERIFY(!pc.remoteDescription().isValid());
    // The connection is still usable afterwards.
    bool offered = false;
    pc.createOffer([&](const SessionDescription &d, const QString &e) { offered = e.isEmpty() && d.type == u"offer"; });
    QTRY_VERIFY_WITH_TIMEOUT(offered, kWait);
}

void TestPeerConnection::candidatesAfterCloseFail()
{
    PeerPair pair;
    pair.offerer->createDataChannel(QStringLiteral("inputReliable"));
    QList<IceCandidate> candidates;
    connect(pair.answerer.get(), &PeerConnection::iceCandidate, this,
            [&](const IceCandidate &c) { candidates << c; });
    pair.negotiate();
    QTRY_VERIFY_WITH_TIMEOUT(!candidates.isEmpty(), kWait);
    // Loopback only: every candidate names 127.0.0.1.
    for (const IceCandidate &c : std::as_const(candidates)) {
        // The spaces around the address match it as a whole field of the candidate line.
        QVERIFY2(c.candidate.contains(u" 127.0.0.1 "), qPrintable(c.candidate));
        QVERIFY(c.sdpMLineIndex.has_value());
        QVERIFY(!c.sdpMid.isEmpty());
    }
    QSignalSpy iceStates(pair.offerer.get(), &PeerConnection::iceConnectionStateChanged);
    pair.offerer->close();
    QVERIFY(pair.offerer->isClosed());
    QString error;
    bool done = false;
    pair.offerer->addIceCandidate(candidates.first(), [&](const QString &e) {
        error = e;
        done = true;
    });
    // The failure is reported through the callback, waited for with the default QTRY timeout.
    QTRY_VERIFY(done);
    QVERIFY(!error.isEmpty());
    // A closed connection also refuses new channels, returning null.
    QVERIFY(!pair.offerer->createDataChannel(QStringLiteral("late")));
    QTRY_COMPARE(pair.offerer->iceConnectionState(), IceConnectionState::Closed);
    QCOMPARE(pair.offerer->signalingState(), SignalingState::Closed);
    pair.offerer->close(); // twice is harmless

    // Malformed candidates on an open connection fail too.
    PeerConnection pc(loopbackConfig());
    bool malformedDone = false;
    QString malformedError;
    // A candidate whose text is not a candidate line.
    pc.addIceCandidate({QStringLiteral("garbage"), QStringLiteral("0"), 0}, [&](const QString &e) {
        malformedError = e;
        malformedDone = true;
    });
    QTRY_VERIFY(malformedDone);
    QVERIFY(!malformedError.isEmpty());
}

void TestPeerConnection::closeDuringNegotiationFailsPendingOperations()
{
    auto pc = std::make_unique<PeerConnection>(loopbackConfig());
    DataChannel *dc = pc->createDataChannel(QStringLiteral("files"));
    QVERIFY(dc);
    QSignalSpy closed(dc, &DataChannel::closed);
    int calls = 0;
    QString error;
    pc->createOffer([&](const SessionDescription &, const QString &e) {
        ++calls;
        error = e;
    });
    // close() follows createOffer at once, so the offer is still pending when the connection
    // closes.
    pc->close();
    QTRY_COMPARE(calls, 1);
    QVERIFY(!error.isEmpty());
    QCOMPARE(closed.count(), 1);
    QCOMPARE(dc->readyState(), DataChannel::ReadyState::Closed);
    QTest::qWait(300); // a late reply from webrtcbin must not call back again
    QCOMPARE(calls, 1);

    // Destroying a connection with operations in flight is quiet.
    auto pc2 = std::make_unique<PeerConnection>(loopbackConfig());
    bool called = false;
    pc2->createOffer([&](const SessionDescription &, const QString &) { called = true; });
    // Destroying instead of closing: the pending callback must never run, not even with an error.
    pc2.reset();
    QTest::qWait(300);
    QVERIFY(!called);
}

void TestPeerConnection::vanishingPeerIsNoticed()
{
    Connected c;
    QTRY_VERIFY_WITH_TIMEOUT(c.allOpen() && c.pair.connected(), kWait);
    QList<IceConnectionState> states;
    connect(c.pair.offerer.get(), &PeerConnection::iceConnectionStateChanged, this,
            [&](IceConnectionState s) { states << s; });
    DataChannel *reliable = c.outgoing.first();
    c.pair.answerer.reset(); // the viewer process goes away without a word
    // Any of three signs counts: ICE disconnected or failed, or the reliable channel closed,
    // within 60 s.
    QTRY_VERIFY_WITH_TIMEOUT(states.contains(IceConnectionState::Disconnected)
                                 || states.contains(IceConnectionState::Failed)
                                 || reliable->readyState() == DataChannel::ReadyState::Closed,
                             60000);
    // Nothing hangs: the survivor closes promptly.
    c.pair.offerer.reset();
}

// GUI-less main: nothing in these tests needs a window.
QTEST_GUILESS_MAIN(TestPeerConnection)
#include "tst_peerconnection.moc"
