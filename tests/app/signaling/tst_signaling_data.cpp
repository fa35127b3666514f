// Reading rules of the remote-session API answers and of signaling messages.

#include "Core/AppContext.h"
#include "Core/Network/HttpClient.h"
#include "Features/Remote/Data/CreateSessionResult.h"
#include "Features/Remote/Data/HostSessionTokens.h"
#include "Features/Remote/Data/RefreshCredentialsResult.h"
#include "Features/Remote/Data/RemoteSignalingChannel.h"
#include "Features/Remote/Data/RemoteSignalingService.h"
#include "Features/Remote/Data/SignalingIceCandidate.h"
#include "Features/Remote/Data/SignalingMessageReader.h"
#include "Features/Remote/Data/SignalingResumeToken.h"
#include "Features/Remote/Data/ValidateSessionResult.h"
#include "SignalingTestSupport.h"
#include "main/MainEntry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace zuno;

namespace {

// Any JSON value from its text ("42", "\"x\"", "{...}"); undefined for "".
QJsonValue json(const QString &text)
{
    // Empty text gives Undefined, not null, so the "no body" rows pass a value that is absent
    // altogether.
    if (text.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    // Wrapping the text in brackets lets a bare scalar such as 42 or "" be read as the single
    // element of an array.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text.toUtf8() + "]");
    // Text that isn't exactly one value stops the run. For example "1],[2" becomes "[1],[2]",
    // which does not parse.
    if (!doc.isArray() || doc.array().size() != 1)
        qFatal("bad test JSON: %s", qPrintable(text));
    return doc.array().at(0);
}

QJsonObject object(const QString &text)
{
    // A value that is not an object becomes an empty object.
    return json(text).toObject();
}

// Lets raw string literals be passed as they are, read as UTF-8.
QJsonObject object(const char *text)
{
    return object(QString::fromUtf8(text));
}

// Answers every HTTP request on 127.0.0.1 with 201 and a fixed JSON body.
class CannedHttpServer : public QObject {
public:
    // Every request gets the same 201 reply with the fixed body.
    explicit CannedHttpServer(QByteArray body) : m_body(std::move(body))
    {
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            qFatal("cannot listen");
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // Bytes pile up until the blank line that ends the headers; any request body is
                // never read.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() {
                    m_request += socket->readAll();
                    const qsizetype end = m_request.indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    // Content-Length and Connection: close tell the client where the body ends;
                    // the socket is then closed from this side.
                    socket->write("HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: " +
                                  QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body);
                    socket->disconnectFromHost();
                });
                // Each socket is deleted once it has disconnected.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
    QByteArray m_body;
    QByteArray m_request;
};

} // namespace

// Mostly tests of pure reading and formatting functions. Two tests build a full context: one
// against a canned HTTP server, one that only inspects the registry.
class SignalingDataTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void createSessionResult_data();
    void createSessionResult();
    void validateSessionResult_data();
    void validateSessionResult();
    void refreshCredentialsResult_data();
    void refreshCredentialsResult();
    void normalizeCode_data();
    void normalizeCode();
    void rtcConfiguration_data();
    void rtcConfiguration();
    void refreshPathStaysOneSegment();

    void flags_data();
    void flags();
    void iceCandidate_data();
    void iceCandidate();
    void iceCandidateRoundTrip();
    void textFields_data();
    void textFields();
    void snapshotCandidates();
    void resumeToken();

    void decodeFrame_data();
    void decodeFrame();
    void logAddressHidesSessionId();
    void hostSessionTokensHolder();
    void createSessionNeedsAHostToken_data();
    void createSessionNeedsAHostToken();
    void registeredAsLazySingleton();
};

// body, ok, sessionId|code|password
void SignalingDataTest::createSessionResult_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("ok");
    // Extra keys such as "extra" are ignored.
    QTest::newRow("complete") << R"({"sessionId":"s1","code":"1234567","password":"pw","extra":1})" << true;
    QTest::newRow("missing password") << R"({"sessionId":"s1","code":"1234567"})" << false;
    // The code must be JSON text; the same digits as a number are rejected.
    QTest::newRow("code as number") << R"({"sessionId":"s1","code":1234567,"password":"pw"})" << false;
    QTest::newRow("sessionId null") << R"({"sessionId":null,"code":"1","password":"pw"})" << false;
    QTest::newRow("list body") << R"([{"sessionId":"s1","code":"1","password":"pw"}])" << false;
    QTest::newRow("text body") << R"("")" << false;
    // An empty QString turns into an undefined value through json().
    QTest::newRow("no body") << QString() << false;
}

void SignalingDataTest::createSessionResult()
{
    QFETCH(QString, body);
    QFETCH(bool, ok);
    QString error;
    const auto result = CreateSessionResult::fromJson(json(body), &error);
    QCOMPARE(result.has_value(), ok);
    // The error text is filled exactly when no result is returned.
    QCOMPARE(error.isEmpty(), ok);
    if (ok) {
        QCOMPARE(result->sessionId(), QStringLiteral("s1"));
        QCOMPARE(result->code(), QStringLiteral("1234567"));
        QCOMPARE(result->password(), QStringLiteral("pw"));
    }
}

void SignalingDataTest::validateSessionResult_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("valid");
    QTest::newRow("valid") << R"({"valid":true,"sessionId":"s1"})" << true << true;
    // valid:false is accepted only with a sessionId present, even an empty one. Without it the
    // answer is rejected.
    QTest::newRow("invalid with id") << R"({"valid":false,"sessionId":""})" << true << false;
    QTest::newRow("invalid without id") << R"({"valid":false})" << false << false;
    // "valid" must be a JSON boolean; the text "true" and the number 1 are both rejected.
    QTest::newRow("valid as text") << R"({"valid":"true","sessionId":"s1"})" << false << false;
    QTest::newRow("valid as number") << R"({"valid":1,"sessionId":"s1"})" << false << false;
    QTest::newRow("valid missing") << R"({"sessionId":"s1"})" << false << false;
    // The sessionId must be text; a number rejects the whole answer.
    QTest::newRow("sessionId number") << R"({"valid":true,"sessionId":7})" << false << false;
}

void SignalingDataTest::validateSessionResult()
{
    QFETCH(QString, body);
    QFETCH(bool, ok);
    QFETCH(bool, valid);
    const auto result = ValidateSessionResult::fromJson(json(body));
    QCOMPARE(result.has_value(), ok);
    if (ok)
        QCOMPARE(result->valid(), valid);
}

void SignalingDataTest::refreshCredentialsResult_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("ok");
    QTest::newRow("complete") << R"({"code":"7654321","password":"new"})" << true;
    QTest::newRow("missing code") << R"({"password":"new"})" << false;
    // A null password counts as missing.
    QTest::newRow("password null") << R"({"code":"7654321","password":null})" << false;
    QTest::newRow("not an object") << R"("7654321")" << false;
}

void SignalingDataTest::refreshCredentialsResult()
{
    QFETCH(QString, body);
    QFETCH(bool, ok);
    const auto result = RefreshCredentialsResult::fromJson(json(body));
    QCOMPARE(result.has_value(), ok);
    if (ok) {
        QCOMPARE(result->code(), QStringLiteral("7654321"));
        QCOMPARE(result->password(), QStringLiteral("new"));
    }
}

void SignalingDataTest::normalizeCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected");
    // Every kind of whitespace is removed, including tabs, CR/LF and the no-break space U+00A0.
    // All other characters, such as '-', stay. A code of only spaces becomes empty.
    QTest::newRow("grouped") << "12 34 56" << "123456";
    QTest::newRow("surrounded") << "  123 456  " << "123456";
    QTest::newRow("tabs and newlines") << "1\t2\n3\r\n4" << "1234";
    QTest::newRow("no-break space") << QStringLiteral("123\u00a04567") << "1234567";
    QTest::newRow("only spaces") << "     " << "";
    QTest::newRow("other characters kept") << "12-34" << "12-34";
}

void SignalingDataTest::normalizeCode()
{
    QFETCH(QString, code);
    QFETCH(QString, expected);
    QCOMPARE(RemoteSignalingService::normalizeCode(code), expected);
}

// body -> expected configuration ("" = the call fails)
void SignalingDataTest::rtcConfiguration_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected");
    // Only a body that is not an object fails.
    QTest::newRow("not an object") << R"([{"urls":"stun:a"}])" << "";
    // A missing or non-list iceServers gives an empty list rather than an error.
    QTest::newRow("servers as text") << R"({"iceServers":"stun:a"})" << R"({"iceServers":[]})";
    QTest::newRow("servers missing") << R"({"other":1})" << R"({"iceServers":[]})";
    QTest::newRow("empty list") << R"({"iceServers":[]})" << R"({"iceServers":[]})";
    // An empty username, unknown keys such as "x" and the top-level "ttl" are all left out of the
    // result.
    QTest::newRow("turn with empty username")
        << R"({"iceServers":[{"urls":["turn:a:3478","turns:a:5349"],"username":"","credential":"c","x":1}],"ttl":5})"
        << R"({"iceServers":[{"urls":["turn:a:3478","turns:a:5349"],"credential":"c"}]})";
    // Elements are dropped when they are not objects, when urls is missing, or when urls is
    // neither text nor a list. The others keep their order.
    QTest::newRow("bad elements left out, order kept")
        << R"({"iceServers":[{"urls":"stun:a"},{"urls":5},"stun:b",null,{"username":"u"},{"urls":"stun:c"}]})"
        << R"({"iceServers":[{"urls":"stun:a"},{"urls":"stun:c"}]})";
    // A username or credential that is not text is dropped, but the server entry stays.
    QTest::newRow("non-text credentials dropped")
        << R"({"iceServers":[{"urls":"turn:a","username":7,"credential":null}]})"
        << R"({"iceServers":[{"urls":"turn:a"}]})";
    QTest::newRow("username kept, empty credential dropped")
        << R"({"iceServers":[{"urls":"turn:a","username":"u","credential":""}]})"
        << R"({"iceServers":[{"urls":"turn:a","username":"u"}]})";
    // A urls list is copied without checking its elements.
    QTest::newRow("urls list copied as it came")
        << R"({"iceServers":[{"urls":["stun:a",5,null]}]})" << R"({"iceServers":[{"urls":["stun:a",5,null]}]})";
}

void SignalingDataTest::rtcConfiguration()
{
    QFETCH(QString, body);
    QFETCH(QString, expected);
    QString error;
    const auto result = RemoteSignalingService::normalizeRtcConfiguration(json(body), &error);
    if (expected.isEmpty()) {
        QVERIFY(!result);
        QVERIFY(!error.isEmpty());
        return;
    }
    QVERIFY(result);
    // The whole object is compared, so any key kept beyond those expected fails the row.
    QCOMPARE(*result, object(expected));
}

void SignalingDataTest::refreshPathStaysOneSegment()
{
    QCOMPARE(RemoteSignalingService::refreshPath(QStringLiteral("3f2a-9c")),
             QStringLiteral("/api/remote/sessions/3f2a-9c/refresh"));
    // The session id becomes one escaped path segment: "/" turns into %2F, "?" into %3F and "#"
    // into %23. The id can then neither climb out of the path nor start a query or fragment.
    QCOMPARE(RemoteSignalingService::refreshPath(QStringLiteral("../../auth/x?y#z")),
             QStringLiteral("/api/remote/sessions/..%2F..%2Fauth%2Fx%3Fy%23z/refresh"));
}

// message, approved, silentReconnect, host accepts ice, viewer accepts ice
void SignalingDataTest::flags_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("approved");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("hostAccepts");
    QTest::addColumn<bool>("viewerAccepts");
    // Reading rules across the rows. approved needs a JSON true. silentReconnect takes true or the
    // exact text "true". The host refuses ICE only when fromHost is true or "true". The viewer
    // refuses when fromHost is false or any text other than "true". Numbers, null and absence let
    // both sides accept.
    QTest::newRow("true") << R"({"approved":true,"silentReconnect":true,"fromHost":true})" << true << true << false << true;
    QTest::newRow("text true") << R"({"approved":"true","silentReconnect":"true","fromHost":"true"})" << false << true
                               << false << true;
    QTest::newRow("false") << R"({"approved":false,"silentReconnect":false,"fromHost":false})" << false << false
                           << true << false;
    QTest::newRow("text false") << R"({"approved":"false","silentReconnect":"false","fromHost":"false"})" << false
                                << false << true << false;
    QTest::newRow("other text") << R"({"approved":"yes","silentReconnect":"TRUE","fromHost":"yes"})" << false << false
                                << true << false;
    QTest::newRow("number") << R"({"approved":1,"silentReconnect":1,"fromHost":1})" << false << false << true << true;
    QTest::newRow("null") << R"({"approved":null,"silentReconnect":null,"fromHost":null})" << false << false << true
                          << true;
    QTest::newRow("absent") << R"({})" << false << false << true << true;
}

void SignalingDataTest::flags()
{
    QFETCH(QString, message);
    const QJsonObject m = object(message);
    // QTEST compares each result with the column of the given name.
    QTEST(SignalingMessageReader::isApproved(m), "approved");
    QTEST(SignalingMessageReader::isSilentReconnect(m), "silent");
    QTEST(SignalingMessageReader::hostAcceptsIce(m), "hostAccepts");
    QTEST(SignalingMessageReader::viewerAcceptsIce(m), "viewerAccepts");
}

// message -> key ("" = dropped)
void SignalingDataTest::iceCandidate_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("key");
    // A key is candidate|mid|index, with "null" standing for a missing mid or index.
    QTest::newRow("complete") << R"({"type":"ice","candidate":"c1","sdpMid":"0","sdpMLineIndex":0})" << "c1|0|0";
    QTest::newRow("absent mid and index") << R"({"candidate":"c1"})" << "c1|null|null";
    QTest::newRow("null mid and index") << R"({"candidate":"c1","sdpMid":null,"sdpMLineIndex":null})"
                                        << "c1|null|null";
    // A mid that is not text becomes null, but the candidate is kept.
    QTest::newRow("mid not text") << R"({"candidate":"c1","sdpMid":3,"sdpMLineIndex":1})" << "c1|null|1";
    // 2.0 is a whole number, so it is accepted as index 2.
    QTest::newRow("index written 2.0") << R"({"candidate":"c1","sdpMid":"v","sdpMLineIndex":2.0})" << "c1|v|2";
    // The candidate must be non-empty text. If an index is present, it must be a whole,
    // non-negative JSON number that isn't too large. Text "0", 0.5, -1 and 1e12 each drop the
    // whole candidate.
    QTest::newRow("empty candidate") << R"({"candidate":"","sdpMid":"0","sdpMLineIndex":0})" << "";
    QTest::newRow("missing candidate") << R"({"sdpMid":"0","sdpMLineIndex":0})" << "";
    QTest::newRow("candidate not text") << R"({"candidate":7})" << "";
    QTest::newRow("index as text") << R"({"candidate":"c1","sdpMLineIndex":"0"})" << "";
    QTest::newRow("index fractional") << R"({"candidate":"c1","sdpMLineIndex":0.5})" << "";
    QTest::newRow("index negative") << R"({"candidate":"c1","sdpMLineIndex":-1})" << "";
    QTest::newRow("index huge") << R"({"candidate":"c1","sdpMLineIndex":1e12})" << "";
}

void SignalingDataTest::iceCandidate()
{
    QFETCH(QString, message);
    QFETCH(QString, key);
    const auto candidate = SignalingMessageReader::iceCandidate(object(message));
    QCOMPARE(candidate.has_value(), !key.isEmpty());
    if (candidate)
        QCOMPARE(candidate->key(), key);
}

void SignalingDataTest::iceCandidateRoundTrip()
{
    const SignalingIceCandidate full(QStringLiteral("candidate:1 1 UDP 2122 127.0.0.1 5000 typ host"),
                                     QStringLiteral("video0"), 1);
    // The message read back must equal the original candidate, with type "ice" and the fromHost
    // flag set.
    const QJsonObject message = full.toIceMessage(true);
    QCOMPARE(SignalingMessageReader::type(message), QStringLiteral("ice"));
    QCOMPARE(message.value(QLatin1String("fromHost")), QJsonValue(true));
    QCOMPARE(SignalingMessageReader::iceCandidate(message), full);

    const SignalingIceCandidate bare(QStringLiteral("c"), std::nullopt, std::nullopt);
    // A missing mid and index are written as explicit JSON nulls.
    QCOMPARE(bare.toJson(), object(R"({"candidate":"c","sdpMid":null,"sdpMLineIndex":null})"));
    QCOMPARE(SignalingMessageReader::iceCandidate(bare.toIceMessage(false)), bare);
}

// message, text of "reason" with the fallback "F", sdp
void SignalingDataTest::textFields_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("sdp");
    QTest::newRow("present") << R"({"reason":"r","sdp":"v=0"})" << "r" << "v=0";
    QTest::newRow("absent") << R"({})" << "F" << "";
    QTest::newRow("null") << R"({"reason":null,"sdp":null})" << "F" << "";
    QTest::newRow("wrong type") << R"({"reason":5,"sdp":["v=0"]})" << "F" << "";
    // Text that is only whitespace falls back to "F". An empty sdp, like a null or a list, reads
    // as no sdp.
    QTest::newRow("blank") << R"({"reason":"  ","sdp":""})" << "F" << "";
}

void SignalingDataTest::textFields()
{
    QFETCH(QString, message);
    QFETCH(QString, sdp);
    const QJsonObject m = object(message);
    QTEST(SignalingMessageReader::textOr(m, QStringLiteral("reason"), QStringLiteral("F")), "reason");
    QCOMPARE(SignalingMessageReader::sdp(m).value_or(QString()), sdp);
}

void SignalingDataTest::snapshotCandidates()
{
    // Only c1 and c3 survive. Non-objects, a text index and a non-text candidate are dropped. c4
    // is dropped too, even though the single-message reader accepts a missing mid and index; c3,
    // with explicit nulls, is kept.
    const QJsonObject snapshot = object(R"({"type":"snapshot","offer":"v=0","hostIce":[
        {"candidate":"c1","sdpMid":"0","sdpMLineIndex":0},
        "not an object",
        {"candidate":"c2","sdpMLineIndex":"x"},
        {"candidate":"c3","sdpMid":null,"sdpMLineIndex":null},
        {"candidate":5},
        {"candidate":"c4"}]})");
    QStringList keys;
    for (const SignalingIceCandidate &c : SignalingMessageReader::snapshotCandidates(snapshot))
        keys << c.key();
    QCOMPARE(keys, (QStringList{QStringLiteral("c1|0|0"), QStringLiteral("c3|null|null")}));
    QCOMPARE(SignalingMessageReader::snapshotOffer(snapshot), std::optional<QString>(QStringLiteral("v=0")));

    // A missing hostIce, or one that is not a list, gives no candidates.
    QVERIFY(SignalingMessageReader::snapshotCandidates(object(R"({"offer":"v=0"})")).isEmpty());
    QVERIFY(SignalingMessageReader::snapshotCandidates(object(R"({"hostIce":"c1"})")).isEmpty());
    // An empty offer reads as no offer.
    QVERIFY(!SignalingMessageReader::snapshotOffer(object(R"({"offer":""})")));
}

void SignalingDataTest::resumeToken()
{
    const QString a = SignalingResumeToken::generate();
    const QString b = SignalingResumeToken::generate();
    // Tokens are 32 lowercase hex characters, and two calls give different values.
    QCOMPARE(a.size(), 32);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(a).hasMatch());
    QVERIFY(a != b);

    QVERIFY(SignalingResumeToken::matches(a, a));
    QVERIFY(!SignalingResumeToken::matches(a, b));
    // Matching is exact: one character short, one extra, or a change of case all fail.
    QVERIFY(!SignalingResumeToken::matches(a, a.left(31)));
    QVERIFY(!SignalingResumeToken::matches(a, a + QLatin1Char('0')));
    QVERIFY(!SignalingResumeToken::matches(a, a.toUpper()));
    QVERIFY(!SignalingResumeToken::matches(a, QString()));
    // An empty token never matches, not even another empty one.
    QVERIFY(!SignalingResumeToken::matches(QString(), QString()));

    QCOMPARE(SignalingMessageReader::resumeToken(object(R"({"resumeToken":"abc"})")),
             std::optional<QString>(QStringLiteral("abc")));
    // The reader accepts only non-empty text.
    QVERIFY(!SignalingMessageReader::resumeToken(object(R"({"resumeToken":""})")));
    QVERIFY(!SignalingMessageReader::resumeToken(object(R"({"resumeToken":123})")));
    QVERIFY(!SignalingMessageReader::resumeToken(object(R"({})")));
}

void SignalingDataTest::decodeFrame_data()
{
    using Kind = RemoteSignalingChannel::DecodedFrame::Kind;
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    // Any object counts as Object, with or without "type". Valid JSON that is not an object, null
    // included, is NotObject. Text that fails to parse is Invalid: the empty string, trailing
    // content such as "1],[2", or plain words.
    QTest::newRow("object") << R"({"type":"offer","sdp":"v=0"})" << int(Kind::Object);
    QTest::newRow("object without type") << R"({"a":1})" << int(Kind::Object);
    QTest::newRow("list") << R"([{"type":"offer"}])" << int(Kind::NotObject);
    QTest::newRow("number") << "42" << int(Kind::NotObject);
    QTest::newRow("text") << R"("offer")" << int(Kind::NotObject);
    QTest::newRow("null") << "null" << int(Kind::NotObject);
    QTest::newRow("broken object") << R"({"type":)" << int(Kind::Invalid);
    QTest::newRow("empty") << "" << int(Kind::Invalid);
    QTest::newRow("two values") << "1],[2" << int(Kind::Invalid);
    QTest::newRow("not json") << "hello" << int(Kind::Invalid);
}

void SignalingDataTest::decodeFrame()
{
    QFETCH(QString, text);
    QFETCH(int, kind);
    const auto frame = RemoteSignalingChannel::decodeFrame(text);
    QCOMPARE(int(frame.kind), kind);
    // Error text is present exactly for Invalid frames.
    QCOMPARE(frame.error.isEmpty(), kind != int(RemoteSignalingChannel::DecodedFrame::Kind::Invalid));
    // For Object frames the decoded object must equal what the test helper parses from the same
    // text.
    if (frame.kind == RemoteSignalingChannel::DecodedFrame::Kind::Object)
        QCOMPARE(frame.object, object(text));
}

void SignalingDataTest::logAddressHidesSessionId()
{
    const QString id = QStringLiteral("9b1f0c2e4d6a8b0c");
    const QUrl url(QStringLiteral("ws://127.0.0.1:8787/ws/remote/") + id + QStringLiteral("?role=viewer"));
    const QString logged = RemoteSignalingChannel::redactedAddress(url, id);
    // Only the first four characters of the session id are kept, followed by "...".
    QCOMPARE(logged, QStringLiteral("ws://127.0.0.1:8787/ws/remote/9b1f...?role=viewer"));

    const QUrl host = RemoteSignalingChannel::withHostToken(
        QUrl(QStringLiteral("ws://127.0.0.1:8787/ws/remote/") + id + QStringLiteral("?role=host")),
        QStringLiteral("0123abcd"));
    // The token is added as a hostToken item after the existing role item.
    QCOMPARE(host.query(), QStringLiteral("role=host&hostToken=0123abcd"));
    QCOMPARE(RemoteSignalingChannel::redactedAddress(host, id),
             QStringLiteral("ws://127.0.0.1:8787/ws/remote/9b1f...?role=host&hostToken=..."));
}

void SignalingDataTest::hostSessionTokensHolder()
{
    HostSessionTokens tokens;
    tokens.remember(QStringLiteral("a"), QStringLiteral("ta"));
    // An empty token or an empty session id is ignored, so only "a" is stored.
    tokens.remember(QStringLiteral("b"), QString()); // nothing to remember
    tokens.remember(QString(), QStringLiteral("tx"));
    QCOMPARE(tokens.tokenFor(QStringLiteral("a")).value_or(QString()), QStringLiteral("ta"));
    QVERIFY(!tokens.tokenFor(QStringLiteral("b")));
    QCOMPARE(tokens.size(), 1);
    // Remembering an id again replaces its token.
    tokens.remember(QStringLiteral("a"), QStringLiteral("ta2")); // replaced, not doubled
    QCOMPARE(tokens.tokenFor(QStringLiteral("a")).value_or(QString()), QStringLiteral("ta2"));
    QCOMPARE(tokens.size(), 1);

    // Bounded: the oldest session goes first.
    for (int i = 0; i < HostSessionTokens::kMaxSessions; ++i)
        tokens.remember(QString::number(i), QStringLiteral("t") + QString::number(i));
    // Starting from one entry, kMaxSessions more would make kMaxSessions + 1. One eviction
    // follows, and it removes "a", the oldest.
    QCOMPARE(tokens.size(), HostSessionTokens::kMaxSessions);
    QVERIFY(!tokens.tokenFor(QStringLiteral("a")));
    QVERIFY(tokens.tokenFor(QStringLiteral("0")).has_value());
    tokens.forget(QStringLiteral("0"));
    QVERIFY(!tokens.tokenFor(QStringLiteral("0")));
}

void SignalingDataTest::createSessionNeedsAHostToken_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::newRow("with token") << QByteArray(R"({"sessionId":"s1","code":"1234567","password":"pw","hostToken":"t1"})") << true;
    QTest::newRow("no token") << QByteArray(R"({"sessionId":"s1","code":"1234567","password":"pw"})") << false;
    QTest::newRow("empty token") << QByteArray(R"({"sessionId":"s1","code":"1234567","password":"pw","hostToken":""})") << false;
    QTest::newRow("token not a text") << QByteArray(R"({"sessionId":"s1","code":"1234567","password":"pw","hostToken":1})") << false;
    // A record missing its password fails even though it carries a token.
    QTest::newRow("record incomplete") << QByteArray(R"({"sessionId":"s1","code":"1234567","hostToken":"t1"})") << false;
}

// Without its token a created session could never be hosted: the answer is an error,
// and only a complete answer leaves a token behind.
void SignalingDataTest::createSessionNeedsAHostToken()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    // The canned server answers the create request with the row's body.
    CannedHttpServer server(body);
    QTemporaryDir dir;
    auto context = test::makeContext(dir, server.baseUrl());
    auto service = context->serviceLocator().get<RemoteSignalingService>();
    std::optional<RemoteSignalingResult<CreateSessionResult>> result;
    service->createSession(QStringLiteral("hk"), context.get(),
                           [&](const RemoteSignalingResult<CreateSessionResult> &r) { result = r; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
    QCOMPARE(result->ok(), ok);
    // Every failing row, whether the token is missing or the record is incomplete, is reported as
    // InvalidResponse.
    if (!ok)
        QCOMPARE(result->error->kind, RemoteSignalingError::Kind::InvalidResponse);
    // The window's registry holder gets the token only when the answer was complete.
    QCOMPARE(context->serviceLocator().get<HostSessionTokens>()->tokenFor(QStringLiteral("s1")).value_or(QString()),
             ok ? QStringLiteral("t1") : QString());
}

void SignalingDataTest::registeredAsLazySingleton()
{
    QTemporaryDir dir;
    auto context = test::makeContext(dir, QStringLiteral("http://127.0.0.1:1"));
    // makeContext has already run setupDependencies once; this second run must still leave get()
    // returning a single shared instance.
    MainEntry::setupDependencies(*context);
    const auto first = context->serviceLocator().get<RemoteSignalingService>();
    QVERIFY(first);
    QCOMPARE(context->serviceLocator().get<RemoteSignalingService>(), first);
    // The service fills the holder every channel of the window reads; another window has its own.
    QCOMPARE(first->hostSessionTokens(), context->serviceLocator().get<HostSessionTokens>());
    QTemporaryDir otherDir;
    auto other = test::makeContext(otherDir, QStringLiteral("http://127.0.0.1:1"));
    // A second context has its own registry and so its own holder.
    QVERIFY(other->serviceLocator().get<HostSessionTokens>() != first->hostSessionTokens());
}

// Supplies main() with an application object; the server and service tests need its event loop.
QTEST_MAIN(SignalingDataTest)
#include "tst_signaling_data.moc"
