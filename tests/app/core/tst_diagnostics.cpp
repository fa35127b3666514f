/*
 * Tests ClientDiagnosticsReporter against a stub HTTP server, and against the real service when it
 * is built. Each test makes its own server and TestApp and reads the diagnostics reporter from the
 * app context. The helpers send one report and wait for its completion callback, then read the
 * recorded requests or parse the last body. Throttling is checked with an injected clock, and
 * message and stack-trace limits with data rows. The final test follows a report and a feedback
 * post into the service's SQLite tables.
 */
#include "../support/TestSupport.h"

#include "Core/Diagnostics/ClientDiagnosticsReporter.h"
#include "Core/Network/ApiClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

using namespace zuno;
using namespace zuno::test;

class TestDiagnostics : public QObject {
    Q_OBJECT

    static void report(ClientDiagnosticsReporter &r, const QString &level, const QString &message,
                       const ClientDiagnosticsReporter::Context &ctx = {})
    {
        // Waits until the completion callback has run, so the request count checked afterwards is
        // settled. Dropped and blank reports must call back too, or this times out after 10 s.
        bool done = false;
        r.report(ctx, level, message, std::nullopt, [&] { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    }

    static QJsonObject lastBody(const StubHttpServer &s)
    {
        return QJsonDocument::fromJson(s.requests.last().body).object();
    }

private slots:
    void throttleByLevelAndMessage()
    {
        StubHttpServer server;
        TestApp app(server.baseUrl());
        auto &reporter = app.context->diagnostics();
        // A fixed, hand-advanced clock makes the throttle windows exact.
        QDateTime now = QDateTime::fromMSecsSinceEpoch(1'000'000, Qt::UTC);
        reporter.setClock([&] { return now; });

        report(reporter, QStringLiteral("error"), QStringLiteral("A"));
        // At 900 ms after the first send, the same level and message are dropped.
        now = now.addMSecs(900);
        report(reporter, QStringLiteral("error"), QStringLiteral("A")); // dropped
        QCOMPARE(server.requests.size(), 1);
        // At 1000 ms, a warning with the same text is a different key and is sent, and the error
        // after it is sent as well.
        now = now.addMSecs(100);
        report(reporter, QStringLiteral("warning"), QStringLiteral("A")); // other key
        report(reporter, QStringLiteral("error"), QStringLiteral("A"));   // alternating keys all go
        QCOMPARE(server.requests.size(), 3);
        // Five seconds later the same key goes again, bringing the count to 4.
        now = now.addSecs(5);
        report(reporter, QStringLiteral("error"), QStringLiteral("A"));
        QCOMPARE(server.requests.size(), 4);
        // A whitespace-only message sends nothing, yet its callback still fires.
        report(reporter, QStringLiteral("error"), QStringLiteral("   ")); // blank: nothing
        QCOMPARE(server.requests.size(), 4);
        QCOMPARE(server.requests.last().path, QByteArray("/api/diagnostics/client-log"));
    }

    void bodyShapeAndCuts_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("sentLength");
        QTest::addColumn<bool>("cut");
        // A message of 8001 characters comes out still 8001 long, ending in the ellipsis: 8000
        // characters kept plus the mark.
        QTest::newRow("8000 unchanged") << 8000 << 8000 << false;
        QTest::newRow("8001 cut") << 8001 << 8001 << true;
        QTest::newRow("short") << 3 << 3 << false;
    }
    void bodyShapeAndCuts()
    {
        QFETCH(int, length);
        QFETCH(int, sentLength);
        QFETCH(bool, cut);
        StubHttpServer server;
        TestApp app(server.baseUrl());
        auto &reporter = app.context->diagnostics();
        const QString message(length, QLatin1Char('m'));
        bool done = false;
        // The 16001-character stack trace is expected back unshortened.
        reporter.report({{QStringLiteral("platform"), QStringLiteral("mine")}, {QStringLiteral("sessionId"), QStringLiteral("s1")}},
                        QStringLiteral("error"), message, QString(16001, QLatin1Char('s')), [&] { done = true; });
        QTRY_VERIFY(done);
        const QJsonObject body = lastBody(server);
        QCOMPARE(body.value(QStringLiteral("source")).toString(), QStringLiteral("zuno-desktop"));
        const QString sent = body.value(QStringLiteral("message")).toString();
        QCOMPARE(sent.size(), sentLength);
        QCOMPARE(sent.endsWith(QStringLiteral("…")), cut);
        QCOMPARE(body.value(QStringLiteral("stackTrace")).toString().size(), 16001);
        // contextJson is text; caller's entries first, then appVersion (null before init) and platform.
        const QByteArray ctx = body.value(QStringLiteral("contextJson")).toString().toUtf8();
        // The exact bytes fix the key order. The caller's "platform" value "mine" is replaced by
        // platformName().
        QCOMPARE(ctx, QByteArray(R"({"sessionId":"s1","appVersion":null,"platform":")")
                          + ClientDiagnosticsReporter::platformName().toUtf8() + "\"}");
    }

    void afterInitCarriesVersionAndNullStack()
    {
        StubHttpServer server;
        TestApp app(server.baseUrl());
        auto &reporter = app.context->diagnostics();
        reporter.init();
        // The version checked below must come from the first init alone.
        reporter.init(); // second call does nothing
        report(reporter, QStringLiteral("warning"), QStringLiteral("w"));
        const QJsonObject body = lastBody(server);
        // Passing std::nullopt as the stack sends a JSON null.
        QVERIFY(body.value(QStringLiteral("stackTrace")).isNull());
        const QJsonObject ctx = QJsonDocument::fromJson(body.value(QStringLiteral("contextJson")).toString().toUtf8()).object();
        // After init, appVersion is a string containing '+'.
        QVERIFY(ctx.value(QStringLiteral("appVersion")).toString().contains(QLatin1Char('+')));
    }

    void serviceFailureIsSwallowed()
    {
        // Nothing listens on a free port. The test passes if the callback still fires and nothing
        // throws.
        TestApp app(QStringLiteral("http://127.0.0.1:%1").arg(freePort()));
        report(app.context->diagnostics(), QStringLiteral("error"), QStringLiteral("nobody listens"));
    }

    // A report and a feedback message from the client end up as rows of the real service.
    void rowsLandInTheServiceDatabase()
    {
        ServiceProcess service;
        // This test needs the service binary, so without it the test is skipped rather than
        // failed.
        if (!service.ready())
            QSKIP("zuno-service is not built in this tree");
        TestApp app(service.baseUrl());
        report(app.context->diagnostics(), QStringLiteral("error"), QStringLiteral("Bootstrap failed: x"),
               {{QStringLiteral("stage"), QStringLiteral("main-bootstrap")}});
        bool done = false;
        ApiClient::create(*app.context)
            ->post(QStringLiteral("/api/feedback"),
                   QJsonObject{{QStringLiteral("category"), QStringLiteral("Oneri")},
                               {QStringLiteral("message"), QStringLiteral("Cok iyi calisiyor")},
                               {QStringLiteral("rating"), 5},
                               {QStringLiteral("platform"), QStringLiteral("linux")},
                               {QStringLiteral("appVersion"), QStringLiteral("1.0.0")}},
                   nullptr, [&](const HttpResult &r) {
                       QVERIFY(r.ok());
                       done = true;
                   });
        QTRY_VERIFY(done);

        // A named connection opens the service's database file directly to read what it stored.
        auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(service.dbPath());
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT level, message, context_json FROM client_logs")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("error"));
        QCOMPARE(q.value(1).toString(), QStringLiteral("Bootstrap failed: x"));
        // The caller's "stage" entry must reach the stored context JSON.
        QVERIFY(q.value(2).toString().contains(QStringLiteral("main-bootstrap")));
        QVERIFY(q.exec(QStringLiteral("SELECT category, rating FROM feedback")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("Oneri"));
        QCOMPARE(q.value(1).toInt(), 5);
        // The query is finished and the connection closed before they go out of scope.
        q.finish();
        db.close();
    }
};

QTEST_GUILESS_MAIN(TestDiagnostics)
#include "tst_diagnostics.moc"
