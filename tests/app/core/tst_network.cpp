/*
 * Tests how the API base URL is resolved, how WebSocket URIs are built, and how the HTTP client
 * behaves. ApiBaseConfig honours a stored override only after init(); otherwise it uses the
 * trimmed build-time value, or kDefaultBaseUrl when that is blank. ApiClient::create builds a
 * client from the app context, and the client applies the current base URL and token to each
 * request. run() issues a GET and blocks until its callback fires. Further checks cover status and
 * content-type handling, error messages, refused connections, and callbacks skipped after their
 * owner is deleted.
 */
#include "../support/TestSupport.h"

#include "Core/Auth/AuthTokenStorage.h"
#include "Core/Network/ApiBaseConfig.h"
#include "Core/Network/ApiClient.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

using namespace zuno;
using namespace zuno::test;

class TestNetwork : public QObject {
    Q_OBJECT

    static HttpResult run(HttpClient &client, const QString &path)
    {
        // Stays empty if no callback arrives within 10 seconds; run then returns a default
        // HttpResult, and the caller's checks fail on it.
        std::optional<HttpResult> out;
        // No owner object is given, so the callback is not cut off by any object's destruction.
        client.get(path, nullptr, [&](const HttpResult &r) { out = r; });
        static_cast<void>(QTest::qWaitFor([&] { return out.has_value(); }, 10000));
        return out.value_or(HttpResult{});
    }

private slots:
    void effectiveBaseUrl_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("buildTime");
        QTest::addColumn<QString>("expected");
        // Rows check four cases. An override is trimmed but keeps its trailing slash. A blank
        // override counts as absent, so the trimmed build-time value is used. With neither value,
        // kDefaultBaseUrl is used. An override beats a build-time value.
        QTest::newRow("override trimmed, slash kept") << QVariant(QStringLiteral("  http://h:1/  ")) << QString()
                                                      << QStringLiteral("http://h:1/");
        QTest::newRow("blank override is absent") << QVariant(QStringLiteral("   ")) << QStringLiteral(" https://b ")
                                                  << QStringLiteral("https://b");
        QTest::newRow("no override, no build value") << QVariant() << QString() << ApiBaseConfig::kDefaultBaseUrl;
        QTest::newRow("override wins over build value")
            << QVariant(QStringLiteral("http://o")) << QStringLiteral("https://b") << QStringLiteral("http://o");
    }
    void effectiveBaseUrl()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, buildTime);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        platform::PreferencesStore prefs(dir.filePath(QStringLiteral("p.ini")));
        ApiBaseConfig config(prefs, buildTime);
        // The override is written through a second store on the same file, after config was
        // constructed.
        if (stored.isValid()) {
            platform::PreferencesStore writer(prefs.filePath());
            writer.setString(ApiBaseConfig::kOverrideKey, stored.toString());
        }
        // Before init the override is ignored.
        QCOMPARE(config.effectiveBaseUrl(),
                 buildTime.trimmed().isEmpty() ? ApiBaseConfig::kDefaultBaseUrl : buildTime.trimmed());
        // Only after init does the stored override take effect, as the next comparison shows.
        QVERIFY(config.init());
        QCOMPARE(config.effectiveBaseUrl(), expected);
    }

    void webSocketUri_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("expected");
        // Rows check that the base is trimmed, http becomes ws and https becomes wss, other
        // schemes stay unchanged, and the port is kept. Any path, query or fragment is replaced by
        // /ws/remote/<id>?role=<role>, and repeated trailing slashes collapse.
        QTest::newRow("https, port, slash") << QStringLiteral(" https://h.example:8443/ ") << QStringLiteral("viewer")
                                            << QStringLiteral("wss://h.example:8443/ws/remote/abc?role=viewer");
        QTest::newRow("http 8080") << QStringLiteral("http://h:8080") << QStringLiteral("host")
                                   << QStringLiteral("ws://h:8080/ws/remote/abc?role=host");
        QTest::newRow("no port") << QStringLiteral("https://h") << QStringLiteral("host")
                                 << QStringLiteral("wss://h/ws/remote/abc?role=host");
        QTest::newRow("other scheme kept, path dropped")
            << QStringLiteral("ftp://h/api/v1/?q=1#f") << QStringLiteral("viewer")
            << QStringLiteral("ftp://h/ws/remote/abc?role=viewer");
        QTest::newRow("many trailing slashes") << QStringLiteral("http://h///") << QStringLiteral("host")
                                               << QStringLiteral("ws://h/ws/remote/abc?role=host");
    }
    void webSocketUri()
    {
        QFETCH(QString, base);
        QFETCH(QString, role);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        platform::PreferencesStore prefs(dir.filePath(QStringLiteral("p.ini")));
        prefs.setString(ApiBaseConfig::kOverrideKey, base);
        // The override is stored before config is built, the build-time value is empty, and init()
        // is not called.
        ApiBaseConfig config(prefs, {});
        QCOMPARE(config.buildWebSocketUri(QStringLiteral("abc"), role).toString(), expected);
    }

    // The interceptor applies the current base and token to every request of a
    // long-lived client, with exactly one "/" at the joint.
    void interceptorAppliesBaseAndToken()
    {
        StubHttpServer first, second;
        // The base carries a trailing slash and blanks, yet the request below arrives as "/api/x",
        // with a single slash.
        TestApp app(first.baseUrl() + QStringLiteral("/  "));
        // A single client is used for every request, to show that later changes to the token or
        // the override reach requests that are already in flight.
        auto client = ApiClient::create(*app.context);

        QVERIFY(run(*client, QStringLiteral("/api/x")).ok());
        QCOMPARE(first.requests.size(), 1);
        QCOMPARE(first.requests[0].path, QByteArray("/api/x"));
        // No token has been stored yet, so no authorization header is sent. A JSON content-type is
        // sent even on a GET.
        QVERIFY(!first.requests[0].headers.contains("authorization"));
        QCOMPARE(first.requests[0].headers.value("content-type"), QByteArray("application/json"));

        app.context->tokenStorage().persistSession(QStringLiteral("tok-1"), QStringLiteral("Ada"));
        // Changing the override in preferences sends the next request to the second server,
        // without building a new client.
        app.context->preferences().setString(ApiBaseConfig::kOverrideKey, second.baseUrl());
        QVERIFY(run(*client, QStringLiteral("/api/y")).ok());
        QCOMPARE(second.requests.size(), 1);
        QCOMPARE(second.requests[0].headers.value("authorization"), QByteArray("Bearer tok-1"));

        // Storing an empty token removes the authorization header from later requests.
        app.context->tokenStorage().persistSession(QString(), QString());
        QVERIFY(run(*client, QStringLiteral("/api/z")).ok());
        QVERIFY(!second.requests.last().headers.contains("authorization"));
    }

    void responsesAndErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("serverMessage");
        QTest::addColumn<bool>("isJson");
        // Any 2xx status is ok, and isJson follows the content type, including one that carries a
        // charset parameter. Error statuses give Kind::Status. serverMessage comes from a textual
        // "message" field and is empty when that field is a number.
        QTest::newRow("json object") << 200 << QByteArray("application/json") << QByteArray(R"({"a":1})") << true
                                     << QString() << true;
        QTest::newRow("json scalar") << 200 << QByteArray("application/json; charset=utf-8") << QByteArray("true")
                                     << true << QString() << true;
        QTest::newRow("text stays text") << 201 << QByteArray("text/plain") << QByteArray("hi") << true << QString()
                                         << false;
        QTest::newRow("404 with message") << 404 << QByteArray("application/json")
                                          << QByteArray(R"({"message":"Yok"})") << false << QStringLiteral("Yok")
                                          << true;
        QTest::newRow("500 html") << 500 << QByteArray("text/html") << QByteArray("<b>x</b>") << false << QString()
                                  << false;
        QTest::newRow("400 message not text") << 400 << QByteArray("application/json")
                                              << QByteArray(R"({"message":5})") << false << QString() << true;
    }
    void responsesAndErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, serverMessage);
        QFETCH(bool, isJson);
        StubHttpServer server;
        // The handler captures the QFETCH locals by reference; it only runs inside run() below.
        server.handler = [&](const StubHttpServer::Request &) { return StubHttpServer::Answer{status, contentType, body}; };
        TestApp app(server.baseUrl());
        const HttpResult r = run(*ApiClient::create(*app.context), QStringLiteral("/p"));
        QCOMPARE(r.ok(), ok);
        if (ok) {
            QCOMPARE(r.response->status, status);
            QCOMPARE(r.response->isJson, isJson);
        } else {
            QCOMPARE(r.error->kind, ApiError::Kind::Status);
            QCOMPARE(r.error->status, status);
            QCOMPARE(r.error->serverMessage(), serverMessage);
            // messageOr returns the server message, or the supplied fallback when that message is
            // empty.
            QCOMPARE(r.error->messageOr(QStringLiteral("F")), serverMessage.isEmpty() ? QStringLiteral("F") : serverMessage);
        }
    }

    void connectionRefusedHasNoResponse()
    {
        // Nothing listens on this port, so the result is a Connection error with no response and
        // status 0.
        TestApp app(QStringLiteral("http://127.0.0.1:%1").arg(freePort()));
        const HttpResult r = run(*ApiClient::create(*app.context), QStringLiteral("/p"));
        QVERIFY(!r.ok());
        QCOMPARE(r.error->kind, ApiError::Kind::Connection);
        QVERIFY(!r.error->hasResponse());
        QCOMPARE(r.error->status, 0);
    }

    // A request whose owner went away never calls back into it.
    void callbackSkippedWhenContextGone()
    {
        StubHttpServer server;
        TestApp app(server.baseUrl());
        auto client = ApiClient::create(*app.context);
        bool called = false;
        // The owner is deleted right after the request is sent, before its reply can be processed.
        auto *owner = new QObject;
        client->get(QStringLiteral("/p"), owner, [&](const HttpResult &) { called = true; });
        delete owner;
        QTRY_COMPARE(server.requests.size(), 1);
        // The extra 100 ms gives the reply time to arrive, so a missing call really comes from the
        // owner's deletion.
        QTest::qWait(100);
        QVERIFY(!called);
    }
};

// Same console-only test entry point as in the localization test.
QTEST_GUILESS_MAIN(TestNetwork)
#include "tst_network.moc"
