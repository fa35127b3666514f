// RemoteSignalingChannel against a web-socket server of the test itself, which
// can send what the development service would never relay (binary frames,
// broken JSON, oversized messages) and shows the order of socket events.

#include "Features/Remote/Data/HostSessionTokens.h"
#include "Features/Remote/Data/RemoteSignalingChannel.h"
#include "SignalingTestSupport.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

using namespace zuno;

namespace {

// Loopback web-socket server on a port the system picks. For every accepted socket it records the
// socket in `sockets`, and whether every earlier socket had already left ConnectedState in
// `earlierClosedAtConnect`. It also appends every text frame from any socket to `received`.
class LocalServer : public QObject {
public:
    LocalServer() : m_server(QStringLiteral("test"), QWebSocketServer::NonSecureMode)
    {
        // Port 0 lets the system choose a free port; baseUrl() reads it back through serverPort().
        // Without a port the run stops at once, since no test could connect.
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            qFatal("cannot listen");
        QObject::connect(&m_server, &QWebSocketServer::newConnection, this, [this]() {
            // The loop takes every queued connection, because several can be waiting by the time
            // this slot runs.
            while (QWebSocket *socket = m_server.nextPendingConnection()) {
                // Whether every earlier socket had stopped being open when this one came.
                bool earlierClosed = true;
                // A QPointer that has gone null, because its socket was deleted, counts as closed.
                // For the very first connection the list is empty, so the flag stays true.
                for (const auto &s : std::as_const(sockets))
                    earlierClosed = earlierClosed && (!s || s->state() != QAbstractSocket::ConnectedState);
                earlierClosedAtConnect << earlierClosed;
                // Parented here, each socket is deleted together with the LocalServer when
                // cleanup() resets it.
                socket->setParent(this); // the caller owns what the server hands out
                sockets << socket;
                // Only text frames are recorded, from all sockets, in arrival order; the channel's
                // binary frames would not show up in `received`.
                QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                                 [this](const QString &text) { received << text; });
            }
        });
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    // Null before any connection, or once the newest socket has been deleted. Callers dereference
    // it directly, so they first wait until a socket has arrived.
    QWebSocket *last() const { return sockets.isEmpty() ? nullptr : sockets.last().data(); }

    // One entry per accepted connection, in accept order, kept after the socket closes; the
    // QPointer turns null if the socket is deleted.
    QList<QPointer<QWebSocket>> sockets;
    // Parallel to `sockets`: the entry at index i belongs to the socket at index i.
    QList<bool> earlierClosedAtConnect;
    QStringList received;

private:
    QWebSocketServer m_server;
};

// Collects what the channel passes to its three callbacks. Each callback captures `this`, so a
// Recorder must outlive any use the channel makes of them.
struct Recorder {
    QList<QJsonObject> messages;
    QStringList errors;
    // A successful connect leaves an empty inner optional, and a failed one leaves the reason, so
    // `done->has_value()` means failure.
    std::optional<std::optional<QString>> done; // outer: called; inner: error

    RemoteSignalingChannel::MessageHandler onMessage()
    {
        return [this](const QJsonObject &m) { messages << m; };
    }
    RemoteSignalingChannel::ErrorHandler onError()
    {
        return [this](const QString &e) { errors << e; };
    }
    RemoteSignalingChannel::ConnectCallback onDone()
    {
        // Each call overwrites `done`, so only the latest completion is kept.
        return [this](const std::optional<QString> &e) { done = e; };
    }
};

// Binds a port the system hands out and closes it again, so a connection to the returned port
// should be refused.
int freeClosedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

// QtTest calls init() before and cleanup() after each private slot, so every test gets a fresh
// server, context, token and log.
class SignalingChannelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void opensSessionAddressAndSends();
    void hostAddressCarriesTheTokenButTheLogDoesNot();
    void hostWithoutTokenFailsWithoutOpening();
    void dropsMalformedFramesAndStaysOpen();
    void sendWithoutOpenSocketIsLost();
    void connectTwiceClosesFirstSocketFirst();
    void connectDuringConnectCancelsFirst();
    void connectFailureReachesBothCallbacks();
    void oversizedMessageClosesSocket();
    void brokenConnectionIsAStreamError();
    void disposeFromMessageHandler();

private:
    bool connectChannel(RemoteSignalingChannel &channel, Recorder &r, const QString &sessionId, const QString &role);

    // Shared by all test functions; each context made in init() writes its prefs.ini here.
    QTemporaryDir m_dir;
    std::unique_ptr<LocalServer> m_server;
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<test::LogCollector> m_log;
};

// The server comes first because makeContext needs its address. The log collector comes last, so
// it only holds lines produced by the test body.
void SignalingChannelTest::init()
{
    m_server = std::make_unique<LocalServer>();
    m_context = test::makeContext(m_dir, m_server->baseUrl());
    // As if this window had created "s1": host connections below need its token.
    m_context->serviceLocator().get<HostSessionTokens>()->remember(QStringLiteral("s1"), QStringLiteral("s1-token"));
    m_log = std::make_unique<test::LogCollector>();
}

// Teardown runs in the reverse of init's order; the collector goes first and reinstalls the
// previous message handler.
void SignalingChannelTest::cleanup()
{
    m_log.reset();
    m_context.reset();
    m_server.reset();
}

// Waits up to 20 s for both the done callback and a new socket on the server. It returns true only
// when done carried no error. A failing connect that never reaches the server ends in the timeout
// and returns false.
bool SignalingChannelTest::connectChannel(RemoteSignalingChannel &channel, Recorder &r, const QString &sessionId,
                                          const QString &role)
{
    // Counting first means a socket left over from an earlier connect on the same channel cannot
    // satisfy the wait.
    const int before = int(m_server->sockets.size());
    channel.connect(sessionId, role, r.onMessage(), r.onError(), r.onDone());
    if (!QTest::qWaitFor([&] { return r.done.has_value() && m_server->sockets.size() > before; }, 20000))
        return false;
    return !r.done->has_value();
}

// Checks the path /ws/remote/<id>, the role query, the text sent for a JSON object, and the exact
// log lines, in which the session id is cut to its first four characters.
void SignalingChannelTest::opensSessionAddressAndSends()
{
    RemoteSignalingChannel channel(*m_context);
    Recorder r;
    QVERIFY(connectChannel(channel, r, QStringLiteral("4c9e1d7a2b3f5e60"), QStringLiteral("viewer")));
    QCOMPARE(channel.state(), RemoteSignalingChannel::State::Open);
    QCOMPARE(m_server->last()->requestUrl().path(), QStringLiteral("/ws/remote/4c9e1d7a2b3f5e60"));
    QCOMPARE(m_server->last()->requestUrl().query(), QStringLiteral("role=viewer"));

    QVERIFY(channel.send(QJsonObject{{QStringLiteral("type"), QStringLiteral("answer")},
                                     {QStringLiteral("sdp"), QStringLiteral("v=0")}}));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->received.size(), 1, 10000);
    // The keys come out as "sdp" then "type" whatever order they were given in; QJsonObject keeps
    // its keys sorted.
    QCOMPARE(m_server->received.first(), QStringLiteral(R"({"sdp":"v=0","type":"answer"})"));

    // The port is read back from the server so the expected "Connecting to" line can be rebuilt.
    const QString port = QString::number(QUrl(m_server->baseUrl()).port());
    QCOMPARE(m_log->lines(),
             (QStringList{QStringLiteral("[SignalingChannel] Connecting to ws://127.0.0.1:") + port +
                              QStringLiteral("/ws/remote/4c9e...?role=viewer"),
                          QStringLiteral("[SignalingChannel] WebSocket connected (viewer)"),
                          QStringLiteral("[SignalingChannel] Sending: type=answer")}));
}

void SignalingChannelTest::hostAddressCarriesTheTokenButTheLogDoesNot()
{
    const QString id = QStringLiteral("4c9e1d7a2b3f5e60");
    // The characters &, +, space, / and % would split or change a query value if they were not
    // escaped.
    const QString token = QStringLiteral("tok3n&b=2+c d/%e"); // survives the query intact whatever it holds
    m_context->serviceLocator().get<HostSessionTokens>()->remember(id, token);
    RemoteSignalingChannel channel(*m_context);
    Recorder r;
    QVERIFY(connectChannel(channel, r, id, QStringLiteral("host")));
    const QUrlQuery query(m_server->last()->requestUrl());
    QCOMPARE(query.queryItemValue(QStringLiteral("role")), QStringLiteral("host"));
    // FullyDecoded makes escapes such as the one for "%" come back as raw characters, so the value
    // can be compared with the original token.
    QCOMPARE(query.queryItemValue(QStringLiteral("hostToken"), QUrl::FullyDecoded), token);

    const QString port = QString::number(QUrl(m_server->baseUrl()).port());
    QCOMPARE(m_log->lines().first(), QStringLiteral("[SignalingChannel] Connecting to ws://127.0.0.1:") + port +
                                         QStringLiteral("/ws/remote/4c9e...?role=host&hostToken=..."));
    // Every collected line is checked, not only the "Connecting to" line, so the token can't
    // surface in a later message either.
    for (const QString &line : m_log->lines())
        QVERIFY2(!line.contains(QStringLiteral("tok3n")), qPrintable(line));
}

// A session this window did not create: the service would refuse the socket,
// so nothing is opened and the caller hears the error, never from inside connect().
void SignalingChannelTest::hostWithoutTokenFailsWithoutOpening()
{
    RemoteSignalingChannel channel(*m_context);
    QSignalSpy errorSpy(&channel, &RemoteSignalingChannel::errorOccurred);
    Recorder r;
    channel.connect(QStringLiteral("other"), QStringLiteral("host"), r.onMessage(), r.onError(), r.onDone());
    // Right after connect() returns, neither callback has run yet.
    QVERIFY(!r.done.has_value() && r.errors.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(r.done.has_value(), 10000);
    QVERIFY(r.done->has_value());
    // The error handler got exactly one call, with the same reason text that done received.
    QCOMPARE(r.errors, QStringList{**r.done});
    QCOMPARE(errorSpy.size(), 1);
    QCOMPARE(channel.state(), RemoteSignalingChannel::State::Closed);
    // Failing for a missing token happens before any socket is opened, so the server saw nothing
    // and no "Connecting to" line exists.
    QVERIFY(m_server->sockets.isEmpty());
    QCOMPARE(m_log->count(QStringLiteral("[SignalingChannel] Connecting to")), 0);
    QCOMPARE(m_log->count(QStringLiteral("[SignalingChannel] WebSocket connection failed: ") + **r.done), 1);
    QVERIFY(!channel.send(QJsonObject{{QStringLiteral("type"), QStringLiteral("offer")}}));

    // A holder handed over explicitly serves a service that was not taken from the registry.
    auto own = std::make_shared<HostSessionTokens>();
    own->remember(QStringLiteral("other"), QStringLiteral("other-token"));
    // The holder set here replaces the registry's one for this channel, so "other" now resolves to
    // a token and the host connect succeeds.
    channel.setHostSessionTokens(own);
    Recorder again;
    QVERIFY(connectChannel(channel, again, QStringLiteral("other"), QStringLiteral("host")));
    QCOMPARE(QUrlQuery(m_server->last()->requestUrl()).queryItemValue(QStringLiteral("hostToken")),
             QStringLiteral("other-token"));
}

void SignalingChannelTest::dropsMalformedFramesAndStaysOpen()
{
    RemoteSignalingChannel channel(*m_context);
    QSignalSpy spy(&channel, &RemoteSignalingChannel::messageReceived);
    Recorder r;
    QVERIFY(connectChannel(channel, r, QStringLiteral("s1"), QStringLiteral("host")));
    QWebSocket *peer = m_server->last();
    // Six frames in all, and only the type-less object and the answer should reach the handler.
    // The binary frame, the broken JSON, the list and the bare number are dropped without closing
    // the socket.
    peer->sendBinaryMessage(R"({"type":"binary"})");
    peer->sendTextMessage(QStringLiteral("{\"type\": oops"));
    peer->sendTextMessage(QStringLiteral(R"([{"type":"in-a-list"}])"));
    peer->sendTextMessage(QStringLiteral("42"));
    peer->sendTextMessage(QStringLiteral(R"({"no":"type"})"));
    peer->sendTextMessage(QStringLiteral(R"({"type":"answer","sdp":"v=0"})"));
    // Frames arrive in order, so once the answer is counted every earlier frame has already been
    // handled.
    QTRY_COMPARE_WITH_TIMEOUT(r.messages.size(), 2, 10000);

    QCOMPARE(r.messages.at(0), (QJsonObject{{QStringLiteral("no"), QStringLiteral("type")}}));
    QCOMPARE(r.messages.at(1).value(QLatin1String("type")).toString(), QStringLiteral("answer"));
    QCOMPARE(spy.size(), 2);
    QVERIFY(r.errors.isEmpty());
    // Only the broken text counts as a parse error; the list and the number are valid JSON that is
    // dropped as a non-object.
    QCOMPARE(m_log->count(QStringLiteral("[SignalingChannel] JSON parse error: ")), 1);
    // An object without "type" is still delivered, and its log line reads type=null.
    QCOMPARE(m_log->count(QStringLiteral("[SignalingChannel] Received: type=null")), 1);
    QCOMPARE(m_log->count(QStringLiteral("[SignalingChannel] Received: type=answer")), 1);

    // Still open both ways.
    QCOMPARE(channel.state(), RemoteSignalingChannel::State::Open);
    // Sending works after the bad frames, so the channel is open in both directions.
    QVERIFY(channel.send(QJsonObject{{QStringLiteral("type"), QStringLiteral("ice")}}));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->received.size(), 1, 10000);
}

void SignalingChannelTest::sendWithoutOpenSocketIsLost()
{
    RemoteSignalingChannel channel(*m_context);
    const QJsonObject offer{{QStringLiteral("type"), QStringLiteral("offer")}, {QStringLiteral("sdp"), QStringLiteral("v=0")}};

    // Before any connect.
    QVERIFY(!channel.send(offer));
    // send() returns false but still writes its "Sending" line; that line count goes from 1 to 2
    // below.
    QCOMPARE(m_log->count(QStringLiteral("[SignalingChannel] Sending: type=offer")), 1);

    // After the other end closed the socket: logged, nobody else told.
    Recorder r;
    QSignalSpy closed(&channel, &RemoteSignalingChannel::closed);
    QVERIFY(connectChannel(channel, r, QStringLiteral("s1"), QStringLiteral("host")));
    // A normal close from the server side: the channel emits closed once, logs "Stream closed" and
    // calls neither the error nor the message handler.
    m_server->last()->close();
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 10000);
    QCOMPARE(channel.state(), RemoteSignalingChannel::State::Closed);
    QCOMPARE(m_log->count(QStringLiteral("[SignalingChannel] Stream closed")), 1);
    QVERIFY(!channel.send(offer));
    QCOMPARE(m_log->count(QStringLiteral("[SignalingChannel] Sending: type=offer")), 2);
    QVERIFY(r.errors.isEmpty());
    QVERIFY(r.messages.isEmpty());
    QVERIFY(m_server->received.isEmpty());

    // dispose() after that, and a second dispose(), are harmless.
    bool disposed = false;
    // The completion may run later, hence the wait. The second dispose() passes no callback and
    // should do nothing harmful.
    channel.dispose([&] { disposed = true; });
    QTRY_VERIFY_WITH_TIMEOUT(disposed, 10000);
    channel.dispose();
}

void SignalingChannelTest::connectTwiceClosesFirstSocketFirst()
{
    RemoteSignalingChannel channel(*m_context);
    Recorder first;
    QVERIFY(connectChannel(channel, first, QStringLiteral("s1"), QStringLiteral("viewer")));
    Recorder second;
    QVERIFY(connectChannel(channel, second, QStringLiteral("s1"), QStringLiteral("viewer")));

    QCOMPARE(m_server->sockets.size(), 2);
    // The first entry is true because no earlier socket existed. The second shows the first socket
    // was already closed when the second connection reached the server.
    QCOMPARE(m_server->earlierClosedAtConnect, (QList<bool>{true, true}));

    // Only the second connection's handler hears the server now.
    m_server->sockets.at(1)->sendTextMessage(QStringLiteral(R"({"type":"offer","sdp":"v=0"})"));
    QTRY_COMPARE_WITH_TIMEOUT(second.messages.size(), 1, 10000);
    QVERIFY(first.messages.isEmpty());
}

void SignalingChannelTest::connectDuringConnectCancelsFirst()
{
    RemoteSignalingChannel channel(*m_context);
    Recorder first;
    Recorder second;
    // The second connect is issued before the first can finish. The first done callback then gets
    // a cancel reason, and its error handler is never called.
    channel.connect(QStringLiteral("s1"), QStringLiteral("host"), first.onMessage(), first.onError(), first.onDone());
    channel.connect(QStringLiteral("s1"), QStringLiteral("host"), second.onMessage(), second.onError(),
                    second.onDone());
    QTRY_VERIFY_WITH_TIMEOUT(second.done.has_value(), 20000);
    QVERIFY(!second.done->has_value());
    QVERIFY(first.done.has_value() && first.done->has_value()); // cancelled, with a reason
    QVERIFY(first.errors.isEmpty());
    // Only the second attempt ever reaches the server.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->sockets.size(), 1, 10000);
}

void SignalingChannelTest::connectFailureReachesBothCallbacks()
{
    // A separate context is needed because m_context points at the live LocalServer; this one
    // points at a closed port.
    auto context = test::makeContext(m_dir, QStringLiteral("http://127.0.0.1:%1").arg(freeClosedPort()));
    RemoteSignalingChannel channel(*context);
    QSignalSpy errorSpy(&channel, &RemoteSignalingChannel::errorOccurred);
    Recorder r;
    channel.connect(QStringLiteral("s1"), QStringLiteral("viewer"), r.onMessage(), r.onError(), r.onDone());
    // A refused connection can take a while to report, so the wait is longer.
    QTRY_VERIFY_WITH_TIMEOUT(r.done.has_value(), 30000);
    QVERIFY(r.done->has_value());
    // The same failure text reaches the error handler, the errorOccurred signal and the done
    // callback.
    QCOMPARE(r.errors, QStringList{**r.done});
    QCOMPARE(errorSpy.size(), 1);
    QCOMPARE(channel.state(), RemoteSignalingChannel::State::Closed);
    QCOMPARE(m_log->count(QStringLiteral("[SignalingChannel] WebSocket connection failed: ") + **r.done), 1);
    QVERIFY(!channel.send(QJsonObject{{QStringLiteral("type"), QStringLiteral("ice")}}));
}

void SignalingChannelTest::oversizedMessageClosesSocket()
{
    RemoteSignalingChannel channel(*m_context);
    QSignalSpy closed(&channel, &RemoteSignalingChannel::closed);
    Recorder r;
    QVERIFY(connectChannel(channel, r, QStringLiteral("s1"), QStringLiteral("viewer")));
    // The filler alone is kMaxIncomingMessageBytes ASCII characters, and the 25 characters of JSON
    // around it push the frame past the limit. For a limit of N, the frame is N + 25 bytes.
    const QString big = QStringLiteral(R"({"type":"offer","sdp":")") +
                        QString(int(RemoteSignalingChannel::kMaxIncomingMessageBytes), QLatin1Char('a')) +
                        QStringLiteral("\"}");
    m_server->last()->sendTextMessage(big);
    // The long timeout covers sending the large frame; the channel closes and the handler never
    // sees it.
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 20000);
    QVERIFY(r.messages.isEmpty());
}

void SignalingChannelTest::brokenConnectionIsAStreamError()
{
    RemoteSignalingChannel channel(*m_context);
    QSignalSpy closed(&channel, &RemoteSignalingChannel::closed);
    QSignalSpy errors(&channel, &RemoteSignalingChannel::errorOccurred);
    Recorder r;
    QVERIFY(connectChannel(channel, r, QStringLiteral("s1"), QStringLiteral("host")));
    // Without a close handshake the drop is reported as a stream error. The error handler and
    // errorOccurred each fire once, and closed is emitted as well.
    m_server->last()->abort(); // no close handshake
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 10000);
    QCOMPARE(r.errors.size(), 1);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(m_log->count(QStringLiteral("[SignalingChannel] Stream error: ") + r.errors.first()), 1);
    // The report text puts the role in parentheses before the error text.
    QCOMPARE(RemoteSignalingChannel::streamErrorReportMessage(QStringLiteral("host"), r.errors.first()),
             QStringLiteral("Signaling WebSocket stream error (host): ") + r.errors.first());
}

// A message handler calls dispose() on its own channel. The second frame must not be handled, and
// the socket must close without a closed signal.
void SignalingChannelTest::disposeFromMessageHandler()
{
    RemoteSignalingChannel channel(*m_context);
    QSignalSpy closed(&channel, &RemoteSignalingChannel::closed);
    int handled = 0;
    std::optional<std::optional<QString>> done;
    channel.connect(
        QStringLiteral("s1"), QStringLiteral("host"),
        [&](const QJsonObject &) {
            ++handled;
            channel.dispose();
        },
        {}, [&](const std::optional<QString> &e) { done = e; });
    // Waits for both the connect result and the server-side socket before sending to it.
    QTRY_VERIFY_WITH_TIMEOUT(done.has_value() && !m_server->sockets.isEmpty(), 20000);
    QWebSocket *peer = m_server->last();
    peer->sendTextMessage(QStringLiteral(R"({"type":"peer-disconnected","role":"viewer"})"));
    peer->sendTextMessage(QStringLiteral(R"({"type":"offer"})"));
    // The server's socket reaching UnconnectedState shows that dispose() really closed the
    // connection.
    QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QAbstractSocket::UnconnectedState, 10000);
    // The offer queued behind the first frame was never delivered.
    QCOMPARE(handled, 1);
    QCOMPARE(channel.state(), RemoteSignalingChannel::State::Closed);
    QCOMPARE(closed.size(), 0); // dispose() is not a close by the other end
}

// Supplies main() with an application object; the qWaitFor and QTRY waits spin its event loop.
QTEST_MAIN(SignalingChannelTest)
#include "tst_signaling_channel.moc"
