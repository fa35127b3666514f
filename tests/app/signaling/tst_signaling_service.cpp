// The remote-session API and the signaling channel against the real
// development service on a loopback port.

#include "Features/Remote/Data/HostSessionTokens.h"
#include "Features/Remote/Data/RemoteSignalingChannel.h"
#include "Features/Remote/Data/RemoteSignalingService.h"
#include "Features/Remote/Data/SignalingIceCandidate.h"
#include "Features/Remote/Data/SignalingMessageReader.h"
#include "Features/Remote/Data/SignalingResumeToken.h"
#include "SignalingTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QWebSocket>

using namespace zuno;

namespace {

// Runs call with a callback that stores the result, then spins the event loop until it fires or 30
// s pass. A timeout gives nullopt. An answer is returned as is, even when it carries an error, so
// callers check both the optional and ok().
template<typename T, typename Call>
std::optional<RemoteSignalingResult<T>> await(Call call)
{
    std::optional<RemoteSignalingResult<T>> out;
    // out is captured by reference, so the callback must fire while this frame is still waiting;
    // the wait condition is simply out.has_value().
    call([&out](const RemoteSignalingResult<T> &r) { out = r; });
    if (!QTest::qWaitFor([&] { return out.has_value(); }, 30000))
        return std::nullopt;
    return out;
}

// One side of a session on its own channel, recording what it hears.
struct Side {
    // role is handed to the channel on every connect and picks which end of the session this
    // socket joins. The channel is built on the given context, so Sides on different contexts use
    // different settings and token stores.
    Side(AppContext &context, QString role) : channel(context), role(std::move(role)) {}

    // done is a nested optional: outer empty means no answer yet, inner set means the connect
    // failed with that text. Returns true only for a success within 20 s. Incoming messages and
    // errors are appended to the lists for the whole life of the Side, across reconnects.
    bool connect(const QString &sessionId)
    {
        std::optional<std::optional<QString>> done;
        channel.connect(
            sessionId, role, [this](const QJsonObject &m) { messages << m; },
            [this](const QString &e) { errors << e; }, [&done](const std::optional<QString> &e) { done = e; });
        // On timeout the outer optional is still empty, and the && stops before done is
        // dereferenced.
        return QTest::qWaitFor([&] { return done.has_value(); }, 20000) && !done->has_value();
    }
    // Maps each recorded message to its type through SignalingMessageReader, keeping arrival
    // order, so tests can compare the exact sequence and catch both extra and reordered messages.
    QStringList types() const
    {
        QStringList out;
        for (const QJsonObject &m : messages)
            out << SignalingMessageReader::type(m);
        return out;
    }

    RemoteSignalingChannel channel;
    QString role;
    QList<QJsonObject> messages;
    QStringList errors;
};

// fields is taken by value and "type" is inserted last, so a "type" key already in fields is
// overwritten. For example, typed("offer", {{"sdp","v=0"}}) gives {"sdp":"v=0","type":"offer"}.
QJsonObject typed(const QString &type, QJsonObject fields = {})
{
    fields.insert(QStringLiteral("type"), type);
    return fields;
}

} // namespace

// Each slot talks to service processes started once in initTestCase. Sessions are created per test
// with distinct host keys, and the slots run in declaration order.
class SignalingServiceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void createValidateRefresh();
    void errorsReachTheCaller();
    void iceConfiguration();

    void relayBothWays();
    void onlyTheCreatingWindowActsAsHost();
    void malformedFramesFromRawPeer();
    void connectTwiceKeepsOneViewer();
    void peerDisconnectedAfterGrace();
    void noPeerDisconnectedWhenBackWithinGrace();

private:
    // Unlike the slots, this aborts the whole run with qFatal when creation fails or gets no
    // answer, because every caller needs a real session to go on.
    CreateSessionResult createSession(const QString &hostKey);

    test::ServiceProcess m_shortGrace; // peer-disconnected after 200 ms
    test::ServiceProcess m_longGrace;  // a leaving side is not announced within a test
    QTemporaryDir m_dir;
    QTemporaryDir m_longDir;
    std::unique_ptr<AppContext> m_context;     // on m_shortGrace
    std::unique_ptr<AppContext> m_longContext; // on m_longGrace
    std::shared_ptr<RemoteSignalingService> m_service; // m_context's, as the screens get it
};

// The short-grace service also gets STUN and TURN URLs, which iceConfiguration expects back
// verbatim. The long service gets only a 600000 ms grace. m_context's base URL ends with a slash
// and m_longContext's does not, so both forms are used.
void SignalingServiceTest::initTestCase()
{
    QVERIFY(m_shortGrace.start({QStringLiteral("--peer-grace-ms"), QStringLiteral("200"), QStringLiteral("--stun"),
                                QStringLiteral("stun:127.0.0.1:3478"), QStringLiteral("--turn"),
                                QStringLiteral("turn:127.0.0.1:3478?transport=udp")}));
    QVERIFY(m_longGrace.start({QStringLiteral("--peer-grace-ms"), QStringLiteral("600000")}));
    m_context = test::makeContext(m_dir, m_shortGrace.baseUrl() + QStringLiteral("/"));
    m_longContext = test::makeContext(m_longDir, m_longGrace.baseUrl());
    // Taken from the locator rather than built here, so tests drive the same instance the context
    // hands out.
    m_service = m_context->serviceLocator().get<RemoteSignalingService>();
}

// Service and contexts are released before the processes stop, so no client object outlives the
// server it talks to.
void SignalingServiceTest::cleanupTestCase()
{
    m_service.reset();
    m_longContext.reset();
    m_context.reset();
    m_shortGrace.stop();
    m_longGrace.stop();
}

CreateSessionResult SignalingServiceTest::createSession(const QString &hostKey)
{
    const auto created = await<CreateSessionResult>(
        [&](auto done) { m_service->createSession(hostKey, m_context.get(), done); });
    if (!created || !created->ok())
        qFatal("createSession failed: %s", created && created->error ? qPrintable(created->error->toString()) : "no answer");
    return *created->value;
}

void SignalingServiceTest::createValidateRefresh()
{
    const CreateSessionResult session = createSession(QStringLiteral("host-key-a"));
    // The code must be exactly seven digits, which the grouping below relies on: left(1), mid(1,3)
    // and mid(4) split it 1+3+3.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9]{7}$")).match(session.code()).hasMatch());
    QVERIFY(!session.password().isEmpty());
    QVERIFY(!session.sessionId().isEmpty());

    // The code as a person types it: grouped and padded.
    const QString typed = QStringLiteral("  ") + session.code().left(1) + QLatin1Char(' ') + session.code().mid(1, 3) +
                          QStringLiteral(" ") + session.code().mid(4) + QStringLiteral(" ");
    // For a code 1234567 the string sent is "  1 234 567 ". The test expects it to validate to the
    // same session, so spacing around and inside the code must not matter.
    auto validated = await<ValidateSessionResult>(
        [&](auto done) { m_service->validateSession(typed, session.password(), m_context.get(), done); });
    QVERIFY(validated && validated->ok());
    QVERIFY(validated->value->valid());
    QCOMPARE(validated->value->sessionId(), session.sessionId());

    // The password is sent as typed: padding makes it wrong, an answer, not an error.
    validated = await<ValidateSessionResult>([&](auto done) {
        // A trailing space on the password must give ok() with valid() false: a rejected pair is a
        // normal answer, not an error.
        m_service->validateSession(session.code(), session.password() + QLatin1Char(' '), m_context.get(), done);
    });
    QVERIFY(validated && validated->ok());
    QVERIFY(!validated->value->valid());

    const auto refreshed = await<RefreshCredentialsResult>(
        [&](auto done) { m_service->refreshCredentials(session.sessionId(), m_context.get(), done); });
    QVERIFY(refreshed && refreshed->ok());
    // A refresh must change at least one of code and password. The new pair must then validate to
    // the original session id.
    QVERIFY(refreshed->value->code() != session.code() || refreshed->value->password() != session.password());
    validated = await<ValidateSessionResult>([&](auto done) {
        m_service->validateSession(refreshed->value->code(), refreshed->value->password(), m_context.get(), done);
    });
    QVERIFY(validated && validated->ok());
    QVERIFY(validated->value->valid());
    QCOMPARE(validated->value->sessionId(), session.sessionId());
}

// Three failure routes: an HTTP status from the service, a rejected request, and no listener at
// all.
void SignalingServiceTest::errorsReachTheCaller()
{
    // A status with the service's message.
    const auto refreshed = await<RefreshCredentialsResult>(
        [&](auto done) { m_service->refreshCredentials(QStringLiteral("no-such-session"), m_context.get(), done); });
    // An unknown session id maps to Kind::Http with status 404 and a non-empty message from the
    // service body.
    QVERIFY(refreshed && !refreshed->ok());
    QCOMPARE(refreshed->error->kind, RemoteSignalingError::Kind::Http);
    QCOMPARE(refreshed->error->http->status, 404);
    QVERIFY(!refreshed->error->messageOr(QString()).isEmpty());

    // An empty host key is expected to be rejected with 400.
    const auto created = await<CreateSessionResult>(
        [&](auto done) { m_service->createSession(QString(), m_context.get(), done); });
    QVERIFY(created && !created->ok());
    QCOMPARE(created->error->http->status, 400);

    // No service at all.
    QTcpServer probe;
    // Port 0 lets the system pick a free port; closing the server right away leaves a URL where
    // nothing listens.
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    QTemporaryDir dir;
    auto context = test::makeContext(dir, closed);
    auto offline = context->serviceLocator().get<RemoteSignalingService>();
    const auto ice = await<QJsonObject>([&](auto done) { offline->fetchRtcConfiguration(context.get(), done); });
    QVERIFY(ice && !ice->ok());
    // With nothing listening, the error still has an http part, whose kind is Connection rather
    // than a status.
    QCOMPARE(ice->error->http->kind, ApiError::Kind::Connection);
    QVERIFY(!ice->error->toString().isEmpty());
}

// The answer must hold only iceServers, with exactly two entries that echo the --stun and --turn
// arguments from initTestCase.
void SignalingServiceTest::iceConfiguration()
{
    const auto ice = await<QJsonObject>([&](auto done) { m_service->fetchRtcConfiguration(m_context.get(), done); });
    QVERIFY(ice && ice->ok());
    QCOMPARE(ice->value->keys(), QStringList{QStringLiteral("iceServers")});
    const QJsonArray servers = ice->value->value(QLatin1String("iceServers")).toArray();
    QCOMPARE(servers.size(), 2);
    QCOMPARE(servers.at(0).toObject(), (QJsonObject{{QStringLiteral("urls"), QStringLiteral("stun:127.0.0.1:3478")}}));
    const QJsonObject turn = servers.at(1).toObject();
    QCOMPARE(turn.value(QLatin1String("urls")).toString(), QStringLiteral("turn:127.0.0.1:3478?transport=udp"));
    QVERIFY(!turn.value(QLatin1String("username")).toString().isEmpty());
    QVERIFY(!turn.value(QLatin1String("credential")).toString().isEmpty());
    // Exactly three keys (urls, username, credential), so the TURN entry carries nothing else.
    QCOMPARE(turn.size(), 3);
}

// Host connects first, then viewer. The viewer's connect-request must reach the host alone, and
// the host's two sends must reach the viewer in the order sent.
void SignalingServiceTest::relayBothWays()
{
    const CreateSessionResult session = createSession(QStringLiteral("host-key-relay"));
    Side host(*m_context, QStringLiteral("host"));
    Side viewer(*m_context, QStringLiteral("viewer"));
    QVERIFY(host.connect(session.sessionId()));
    QVERIFY(viewer.connect(session.sessionId()));

    QVERIFY(viewer.channel.send(typed(QStringLiteral("connect-request"), {{QStringLiteral("code"), session.code()}})));
    QTRY_COMPARE_WITH_TIMEOUT(host.types(), QStringList{QStringLiteral("connect-request")}, 10000);
    // A request without the silentReconnect field must not count as a silent reconnect.
    QVERIFY(!SignalingMessageReader::isSilentReconnect(host.messages.first()));
    QCOMPARE(SignalingMessageReader::text(host.messages.first(), QStringLiteral("code")), session.code());

    const QString token = SignalingResumeToken::generate();
    const SignalingIceCandidate hostCandidate(QStringLiteral("candidate:1 1 UDP 2122 127.0.0.1 40000 typ host"),
                                              QStringLiteral("0"), 0);
    host.channel.send(typed(QStringLiteral("connect-decision"),
                            {{QStringLiteral("approved"), true}, {QStringLiteral("resumeToken"), token}}));
    // The message built with true is the one viewerAcceptsIce accepts below; the viewer's, built
    // with false, is checked with hostAcceptsIce.
    host.channel.send(hostCandidate.toIceMessage(true));
    QTRY_COMPARE_WITH_TIMEOUT(viewer.messages.size(), 2, 10000);
    QVERIFY(SignalingMessageReader::isApproved(viewer.messages.at(0)));
    // The viewer's copy of the token is compared with matches() against the generated one.
    QVERIFY(SignalingResumeToken::matches(token, *SignalingMessageReader::resumeToken(viewer.messages.at(0))));
    QVERIFY(SignalingMessageReader::viewerAcceptsIce(viewer.messages.at(1)));
    QCOMPARE(SignalingMessageReader::iceCandidate(viewer.messages.at(1)), hostCandidate);

    const SignalingIceCandidate viewerCandidate(QStringLiteral("candidate:2 1 UDP 2122 127.0.0.1 40001 typ host"),
                                                std::nullopt, std::nullopt);
    viewer.channel.send(viewerCandidate.toIceMessage(false));
    QTRY_COMPARE_WITH_TIMEOUT(host.messages.size(), 2, 10000);
    QVERIFY(SignalingMessageReader::hostAcceptsIce(host.messages.at(1)));
    // The viewer candidate has no mid or index, and only key() is compared here, not the whole
    // candidate.
    QCOMPARE(SignalingMessageReader::iceCandidate(host.messages.at(1))->key(), viewerCandidate.key());
    QVERIFY(host.errors.isEmpty() && viewer.errors.isEmpty());
}

// Window A creates a session and hosts it; window B validated the code and
// password, so it knows the session id. B can be the viewer, but neither take
// the host's socket nor change the code and password.
void SignalingServiceTest::onlyTheCreatingWindowActsAsHost()
{
    const CreateSessionResult session = createSession(QStringLiteral("host-key-guard"));
    Side host(*m_context, QStringLiteral("host"));
    QVERIFY(host.connect(session.sessionId()));

    QTemporaryDir otherDir;
    // A second context on the same service with its own temporary dir, standing for window B: it
    // can validate and learn the session id, but holds no host token for it.
    auto other = test::makeContext(otherDir, m_shortGrace.baseUrl());
    auto otherService = other->serviceLocator().get<RemoteSignalingService>();
    const auto validated = await<ValidateSessionResult>(
        [&](auto done) { otherService->validateSession(session.code(), session.password(), other.get(), done); });
    QVERIFY(validated && validated->ok() && validated->value->valid());
    const QString knownId = validated->value->sessionId();
    Side viewer(*other, QStringLiteral("viewer"));
    QVERIFY(viewer.connect(knownId));

    // Without a token of its own the channel does not even try.
    Side intruder(*other, QStringLiteral("host"));
    // With no stored token, connect as host fails before any socket opens: exactly one error and
    // state Closed.
    QVERIFY(!intruder.connect(knownId));
    QCOMPARE(intruder.errors.size(), 1);
    QCOMPARE(intruder.channel.state(), RemoteSignalingChannel::State::Closed);

    // With a made-up token the service refuses the socket right after the handshake.
    auto forged = std::make_shared<HostSessionTokens>();
    // This token was never issued by the service for this session, so the service refuses it.
    forged->remember(knownId, QStringLiteral("00112233445566778899aabbccddeeff"));
    intruder.channel.setHostSessionTokens(forged);
    QSignalSpy forgedClosed(&intruder.channel, &RemoteSignalingChannel::closed);
    intruder.errors.clear();
    intruder.connect(knownId);
    // Closed once open, or a failed connect should the close overtake the handshake.
    QTRY_VERIFY_WITH_TIMEOUT(forgedClosed.size() + intruder.errors.size() == 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(intruder.channel.state(), RemoteSignalingChannel::State::Closed, 10000);
    QVERIFY(intruder.messages.isEmpty());

    // Refreshing credentials from window B must fail with 403 and a message, leaving code and
    // password as they were.
    const auto refused = await<RefreshCredentialsResult>(
        [&](auto done) { otherService->refreshCredentials(knownId, other.get(), done); });
    QVERIFY(refused && !refused->ok());
    QCOMPARE(refused->error->http->status, 403);
    QVERIFY(!refused->error->messageOr(QString()).isEmpty());

    // The real host is still the one the viewer reaches, and the pair still holds.
    viewer.channel.send(typed(QStringLiteral("connect-request"), {{QStringLiteral("code"), session.code()}}));
    // The viewer's request still reaches the original host, whose channel stays Open, and the old
    // code and password still validate.
    QTRY_COMPARE_WITH_TIMEOUT(host.types(), QStringList{QStringLiteral("connect-request")}, 10000);
    QCOMPARE(host.channel.state(), RemoteSignalingChannel::State::Open);
    const auto again = await<ValidateSessionResult>(
        [&](auto done) { m_service->validateSession(session.code(), session.password(), m_context.get(), done); });
    QVERIFY(again && again->ok() && again->value->valid());
}

void SignalingServiceTest::malformedFramesFromRawPeer()
{
    // Only a viewer uses a channel here; the host side is a bare QWebSocket so it can send frames
    // the channel would never build.
    const CreateSessionResult session = createSession(QStringLiteral("host-key-raw"));
    Side viewer(*m_context, QStringLiteral("viewer"));
    QVERIFY(viewer.connect(session.sessionId()));

    QWebSocket raw;
    // createSession in m_context stored the host token in its HostSessionTokens, which the raw
    // socket reuses to pass the host check.
    const auto token = m_context->serviceLocator().get<HostSessionTokens>()->tokenFor(session.sessionId());
    QVERIFY(token);
    raw.open(RemoteSignalingChannel::withHostToken(
        m_context->apiBaseConfig().buildWebSocketUri(session.sessionId(), QStringLiteral("host")), *token));
    QTRY_COMPARE_WITH_TIMEOUT(raw.state(), QAbstractSocket::ConnectedState, 10000);
    QStringList rawReceived;
    connect(&raw, &QWebSocket::textMessageReceived, this, [&](const QString &t) { rawReceived << t; });

    // Four bad frames (binary, truncated JSON, a JSON array, a bare number) then one valid offer.
    // The viewer's list must be exactly offer, so each bad frame is dropped without closing the
    // session.
    raw.sendBinaryMessage(R"({"type":"offer","sdp":"binary"})");
    raw.sendTextMessage(QStringLiteral("{\"type\":"));
    raw.sendTextMessage(QStringLiteral(R"([{"type":"offer"}])"));
    raw.sendTextMessage(QStringLiteral("17"));
    raw.sendTextMessage(QStringLiteral(R"({"type":"offer","sdp":"v=0"})"));
    QTRY_COMPARE_WITH_TIMEOUT(viewer.types(), QStringList{QStringLiteral("offer")}, 10000);
    QCOMPARE(SignalingMessageReader::sdp(viewer.messages.first()), QStringLiteral("v=0"));

    // The viewer's channel is still open and still heard.
    QCOMPARE(viewer.channel.state(), RemoteSignalingChannel::State::Open);
    // The reply must go back through the service to the raw socket, showing the bad frames did not
    // break relaying toward the host end.
    QVERIFY(viewer.channel.send(typed(QStringLiteral("answer"), {{QStringLiteral("sdp"), QStringLiteral("v=1")}})));
    QTRY_COMPARE_WITH_TIMEOUT(rawReceived.size(), 1, 10000);
    QCOMPARE(QJsonDocument::fromJson(rawReceived.first().toUtf8()).object().value(QLatin1String("sdp")).toString(),
             QStringLiteral("v=1"));
    QVERIFY(viewer.errors.isEmpty());
}

// On the long-grace service a replaced viewer socket is not announced within the test, so the
// host's list must be exactly record-state, with no peer-disconnected before it.
void SignalingServiceTest::connectTwiceKeepsOneViewer()
{
    auto service = m_longContext->serviceLocator().get<RemoteSignalingService>();
    const auto created = await<CreateSessionResult>(
        [&](auto done) { service->createSession(QStringLiteral("host-key-twice"), m_longContext.get(), done); });
    QVERIFY(created && created->ok());
    const QString sessionId = created->value->sessionId();

    Side host(*m_longContext, QStringLiteral("host"));
    Side viewer(*m_longContext, QStringLiteral("viewer"));
    QVERIFY(host.connect(sessionId));
    QVERIFY(viewer.connect(sessionId));
    // A second connect on the same channel must also succeed; messages must then arrive once each
    // way, not twice.
    QVERIFY(viewer.connect(sessionId));

    host.channel.send(typed(QStringLiteral("offer"), {{QStringLiteral("sdp"), QStringLiteral("v=0")}}));
    viewer.channel.send(typed(QStringLiteral("record-state"), {{QStringLiteral("state"), QStringLiteral("started")}}));
    QTRY_COMPARE_WITH_TIMEOUT(viewer.types(), QStringList{QStringLiteral("offer")}, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(host.types(), QStringList{QStringLiteral("record-state")}, 10000);
}

// On the 200 ms grace service a disposed viewer is announced to the host within the 20 s wait. The
// notice names the role viewer, and the host channel stays Open.
void SignalingServiceTest::peerDisconnectedAfterGrace()
{
    const CreateSessionResult session = createSession(QStringLiteral("host-key-leave"));
    Side host(*m_context, QStringLiteral("host"));
    Side viewer(*m_context, QStringLiteral("viewer"));
    QVERIFY(host.connect(session.sessionId()));
    QVERIFY(viewer.connect(session.sessionId()));

    viewer.channel.dispose();
    QTRY_COMPARE_WITH_TIMEOUT(host.types(), QStringList{QStringLiteral("peer-disconnected")}, 20000);
    QCOMPARE(SignalingMessageReader::text(host.messages.first(), QStringLiteral("role")), QStringLiteral("viewer"));
    QCOMPARE(host.channel.state(), RemoteSignalingChannel::State::Open);
}

// On the 600000 ms grace service the viewer leaves and returns well within grace, so the host must
// hear nothing until the marker.
void SignalingServiceTest::noPeerDisconnectedWhenBackWithinGrace()
{
    auto service = m_longContext->serviceLocator().get<RemoteSignalingService>();
    const auto created = await<CreateSessionResult>(
        [&](auto done) { service->createSession(QStringLiteral("host-key-back"), m_longContext.get(), done); });
    QVERIFY(created && created->ok());
    const QString sessionId = created->value->sessionId();

    Side host(*m_longContext, QStringLiteral("host"));
    Side viewer(*m_longContext, QStringLiteral("viewer"));
    QVERIFY(host.connect(sessionId));
    QVERIFY(viewer.connect(sessionId));

    // Leave and come back; messages reach the host in order, so a notice of the
    // departure would arrive before the marker.
    bool disposed = false;
    // The dispose callback is awaited before reconnecting, so the new connect cannot overlap the
    // old socket's close.
    viewer.channel.dispose([&] { disposed = true; });
    QTRY_VERIFY_WITH_TIMEOUT(disposed, 10000);
    QVERIFY(viewer.connect(sessionId));
    viewer.channel.send(typed(QStringLiteral("connect-request"),
                              {{QStringLiteral("code"), created->value->code()},
                               {QStringLiteral("silentReconnect"), true}}));
    // An exact one-element list: any peer-disconnected would be ahead of the connect-request and
    // fail this compare.
    QTRY_COMPARE_WITH_TIMEOUT(host.types(), QStringList{QStringLiteral("connect-request")}, 10000);
    QVERIFY(SignalingMessageReader::isSilentReconnect(host.messages.first()));
}

// Creates the application object, runs the private slots in declaration order and builds the moc
// output included below.
QTEST_MAIN(SignalingServiceTest)
#include "tst_signaling_service.moc"
