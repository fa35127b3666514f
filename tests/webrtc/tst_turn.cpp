// Relay-only connections through a real TURN server (coturn) on 127.0.0.1, with
// time-limited credentials made from a shared secret, over UDP and TCP.
#include "PeerPair.h"

#include "webrtc/GstSupport.h"
#include "webrtc/MediaDevices.h"
#include "webrtc/VideoFrameSink.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace zuno::webrtc;
using namespace zuno::webrtc::test;

namespace {
// Upper bound, in milliseconds, for each polled wait in this file's tests.
constexpr int kWait = 30000;

// Binding port 0 lets the OS choose a free loopback port; the listener closes when probe leaves
// scope, so turnserver can bind the port afterwards. If listen fails, serverPort() is 0.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Credentials of the TURN REST scheme: "<expiry>:<name>" and base64(HMAC-SHA1(secret, username)).
QVariantMap turnServer(const QString &url, const QByteArray &secret)
{
    // The expiry is one hour ahead, e.g. a clock of 1000 gives "4600:zuno-test", so the
    // credentials stay valid for the whole run.
    const QString username = QString::number(QDateTime::currentSecsSinceEpoch() + 3600) + QStringLiteral(":zuno-test");
    // The TURN server recomputes this HMAC with its static-auth-secret, so only a username signed
    // with m_secret is accepted.
    const QByteArray mac = QMessageAuthenticationCode::hash(username.toUtf8(), secret, QCryptographicHash::Sha1);
    return {{QStringLiteral("urls"), QStringList{url}},
            {QStringLiteral("username"), username},
            {QStringLiteral("credential"), QString::fromLatin1(mac.toBase64())}};
}
} // namespace

// One coturn process serves every test function: initTestCase starts it and cleanupTestCase stops
// it.
class TestTurn : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void relayOnlyConnection_data();
    void relayOnlyConnection();
    void wrongCredentialsNeverConnect();
    void cleanupTestCase();

private:
    QProcess m_turn;
    // Holds the config and pid files, so the secret file is deleted along with the directory.
    QTemporaryDir m_dir;
    // Random hex string that is written to the config and also used to sign client credentials.
    QByteArray m_secret;
    // Listening port; relay ports take the range m_port+1 to m_port+200.
    quint16 m_port = 0;
};

void TestTurn::initTestCase()
{
    // A 64-bit value in base 16 gives at most 16 hex characters.
    m_secret = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    m_port = freePort();
    const QString config = m_dir.filePath(QStringLiteral("turnserver.conf"));
    {
        // The secret goes in a private file, not on the command line.
        QFile f(config);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Owner-only read and write, so other users cannot read the secret.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        // The file closes at the end of this block, so the content is flushed before turnserver
        // reads it.
        f.write("static-auth-secret=" + m_secret + "\n");
    }
    // Combined with --log-file=stdout, all coturn output goes through a single channel.
    m_turn.setProcessChannelMode(QProcess::MergedChannels);
    m_turn.start(QStringLiteral("turnserver"),
                 {QStringLiteral("-c"), config, QStringLiteral("--listening-ip=127.0.0.1"),
                  QStringLiteral("--relay-ip=127.0.0.1"), QStringLiteral("--listening-port=%1").arg(m_port),
                  QStringLiteral("--min-port=%1").arg(m_port + 1), QStringLiteral("--max-port=%1").arg(m_port + 200),
                  QStringLiteral("--use-auth-secret"), QStringLiteral("--realm=zuno.test"),
                  QStringLiteral("--allow-loopback-peers"), QStringLiteral("--no-cli"), QStringLiteral("--no-tls"),
                  QStringLiteral("--no-dtls"), QStringLiteral("--log-file=stdout"),
                  QStringLiteral("--pidfile=%1").arg(m_dir.filePath(QStringLiteral("turn.pid")))});
    // This only proves the process launched, not that it is listening, hence the connect poll
    // below.
    QVERIFY2(m_turn.waitForStarted(), "turnserver (coturn) is needed");
    // Retries a TCP connect to the listening port, 200 ms per attempt, until turnserver accepts.
    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, m_port);
            return s.waitForConnected(200);
        }(),
        kWait);
}

void TestTurn::cleanupTestCase()
{
    detail::waitForDisposals();
    // The process gets up to 5 seconds to exit after the terminate request.
    m_turn.terminate();
    m_turn.waitForFinished(5000);
}

void TestTurn::relayOnlyConnection_data()
{
    // Each row runs relayOnlyConnection once and fills the ?transport= query of the TURN URL.
    QTest::addColumn<QString>("transport");
    QTest::newRow("udp") << "udp";
    QTest::newRow("tcp") << "tcp";
}

void TestTurn::relayOnlyConnection()
{
    QFETCH(QString, transport);
    // With the relay policy, only relayed candidates are used, so a connection can form only
    // through coturn.
    const QVariantMap config = loopbackConfig(
        {{QStringLiteral("iceServers"),
          QVariantList{turnServer(QStringLiteral("turn:127.0.0.1:%1?transport=%2").arg(m_port).arg(transport), m_secret)}},
         {QStringLiteral("iceTransportPolicy"), QStringLiteral("relay")}});
    PeerPair pair(config);
    // Collects candidates from both peers in arrival order.
    QStringList candidates;
    connect(pair.offerer.get(), &PeerConnection::iceCandidate, this,
            [&](const IceCandidate &c) { candidates << c.candidate; });
    connect(pair.answerer.get(), &PeerConnection::iceCandidate, this,
            [&](const IceCandidate &c) { candidates << c.candidate; });
    DataChannel *out = pair.offerer->createDataChannel(QStringLiteral("inputReliable"));
    MediaStreamPtr stream = MediaDevices::createTestPatternStream({320, 240}, 15);
    QVERIFY(pair.offerer->addTrack(stream->getVideoTracks().first(), {stream}));
    TrackEvent remote;
    connect(pair.answerer.get(), &PeerConnection::track, this, [&](const TrackEvent &e) { remote = e; });
    pair.negotiate();

    QTRY_VERIFY_WITH_TIMEOUT(pair.connected(), kWait);
    QVERIFY2(pair.error.isEmpty(), qPrintable(pair.error));
    // Without this check, the loop below would pass vacuously when no candidate was gathered.
    QVERIFY(!candidates.isEmpty());
    for (const QString &c : std::as_const(candidates))
        QVERIFY2(c.contains(u" typ relay"), qPrintable(c)); // relay policy: nothing else is offered

    // pair.incoming must be non-empty before its first channel is used below.
    QTRY_VERIFY_WITH_TIMEOUT(out->readyState() == DataChannel::ReadyState::Open && !pair.incoming.isEmpty(), kWait);
    QStringList got;
    connect(pair.incoming.first(), &DataChannel::messageReceived, this, [&](const QString &m) { got << m; });
    for (int i = 0; i < 20; ++i)
        out->send(QStringLiteral("{\"type\":\"keyDown\",\"n\":%1}").arg(i));
    // All 20 messages must arrive over the relayed data channel.
    QTRY_COMPARE_WITH_TIMEOUT(got.size(), 20, kWait);

    QTRY_VERIFY_WITH_TIMEOUT(remote.track, kWait);
    VideoFrameSink sink;
    sink.setTrack(remote.track);
    // At least five decoded frames show that video, not just the data channel, crossed the relay.
    QTRY_VERIFY_WITH_TIMEOUT(sink.frameCount() >= 5, kWait);
}

void TestTurn::wrongCredentialsNeverConnect()
{
    // The username format is valid, but the MAC is signed with a different secret, so coturn
    // refuses the allocation.
    QVariantMap server = turnServer(QStringLiteral("turn:127.0.0.1:%1?transport=udp").arg(m_port), "not-the-secret");
    const QVariantMap config = loopbackConfig({{QStringLiteral("iceServers"), QVariantList{server}},
                                               {QStringLiteral("iceTransportPolicy"), QStringLiteral("relay")}});
    PeerPair pair(config);
    QStringList candidates;
    connect(pair.offerer.get(), &PeerConnection::iceCandidate, this,
            [&](const IceCandidate &c) { candidates << c.candidate; });
    pair.offerer->createDataChannel(QStringLiteral("inputReliable"));
    pair.negotiate();
    // Negotiation must be complete before the fixed wait, so ICE has had time to try the server.
    QTRY_VERIFY_WITH_TIMEOUT(pair.answered, kWait);
    QTest::qWait(3000);
    // Only the offerer's candidates are collected; without an allocation, none can appear under
    // the relay policy.
    QVERIFY(candidates.isEmpty()); // no allocation, hence no relay candidate
    QVERIFY(!pair.connected());
}

QTEST_GUILESS_MAIN(TestTurn)
#include "tst_turn.moc"
