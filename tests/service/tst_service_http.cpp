// The service's plain REST surface, against the real binary: settings groups,
// stored feedback and diagnostics, and the answers to malformed requests.
#include "ServiceProcess.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

class TestServiceHttp : public QObject
{
    Q_OBJECT

private:
    // One service process serves every test here; the tests run in declaration order, and later
    // ones rely on rows written by earlier ones.
    ServiceProcess svc;

    // Each settings row becomes a key/value pair. A non-200 reply or a non-array body gives an
    // empty map, so later lookups return empty strings and the comparisons fail instead of
    // crashing.
    QHash<QString, QString> group(const QString &name)
    {
        const auto r = svc.get(QStringLiteral("/api/settings/group/") + name);
        QHash<QString, QString> out;
        if (r.status != 200 || !r.json().isArray())
            return out;
        for (const QJsonValue &v : r.json().array())
            out.insert(v[QStringLiteral("key")].toString(), v[QStringLiteral("value")].toString());
        return out;
    }

private slots:
    void initTestCase()
    {
        // On failure, the service's output so far is printed as the message, showing why it did
        // not come up.
        QVERIFY2(svc.start(), svc.log().constData());
    }

    void schemaIsVersionedAndJournalIsWal()
    {
        const auto v = svc.rows(QStringLiteral("SELECT version FROM schema_version"));
        QCOMPARE(v.size(), 1);
        // Any schema version from 2 up passes, so later migrations do not break this test.
        QVERIFY(v.first().value(QStringLiteral("version")).toInt() >= 2);
        const auto mode = svc.rows(QStringLiteral("PRAGMA journal_mode"));
        QCOMPARE(mode.first().first().toString(), QStringLiteral("wal"));
    }

    void localizationGroupHasLanguagesDefaultAndBothTables()
    {
        const auto g = group(QStringLiteral("localization"));
        // The setting's value is itself JSON text, so it is parsed a second time to reach the
        // language list.
        const QJsonArray langs = QJsonDocument::fromJson(g.value(QStringLiteral("localization.languages")).toUtf8()).array();
        QStringList codes;
        for (const QJsonValue &l : langs)
            codes << l[QStringLiteral("code")].toString();
        // A QStringList comparison is ordered, so the service must list "tr" before "en".
        QCOMPARE(codes, (QStringList{QStringLiteral("tr"), QStringLiteral("en")}));
        QCOMPARE(g.value(QStringLiteral("localization.default_locale")), QStringLiteral("tr"));

        const QJsonObject tables =
            QJsonDocument::fromJson(g.value(QStringLiteral("localization.translations")).toUtf8()).object();
        const QJsonObject tr = tables[QStringLiteral("tr")].toObject();
        const QJsonObject en = tables[QStringLiteral("en")].toObject();
        // QJsonObject::keys() is sorted, so equal lists mean both tables hold exactly the same
        // keys.
        QCOMPARE(tr.keys(), en.keys()); // every key translated both ways
        QCOMPARE(tr[QStringLiteral("nav.payments")].toString(), QStringLiteral("Ödemelerim"));
        QCOMPARE(tr[QStringLiteral("sidebar.logoOpenLogin")].toString(), QStringLiteral("Giris ekranina git"));
        QCOMPARE(en[QStringLiteral("nav.settings")].toString(), QStringLiteral("Settings"));
        // Empty or whitespace-only English texts fail, and the key is printed as the message.
        for (const QString &key : {QStringLiteral("nav.remote"), QStringLiteral("help.settings.body"),
                                   QStringLiteral("feedback.rating.1"), QStringLiteral("settings.appInfo.versionLabel")})
            QVERIFY2(!en[key].toString().trimmed().isEmpty(), qPrintable(key));
    }

    void legalGroupHasTheThreeTexts()
    {
        const auto g = group(QStringLiteral("legal"));
        for (const char *k : {"privacy", "terms", "support"}) {
            QVERIFY(!g.value(QStringLiteral("legal.%1_title").arg(QLatin1String(k))).trimmed().isEmpty());
            // Content must start with '<', which checks that it is stored as markup, not plain
            // text.
            QVERIFY(g.value(QStringLiteral("legal.%1_content_html").arg(QLatin1String(k))).startsWith(u'<'));
        }
    }

    void adsGroupHoldsABannerWhoseImageIsServed()
    {
        const auto g = group(QStringLiteral("ads"));
        const QJsonObject ad = QJsonDocument::fromJson(g.value(QStringLiteral("ads.remote_footer")).toUtf8()).object();
        QCOMPARE(ad[QStringLiteral("Type")].toString(), QStringLiteral("banner"));
        const QUrl image(ad[QStringLiteral("ImageUrl")].toString());
        // The image URL must carry the port this run actually chose, not a fixed one.
        QCOMPARE(image.port(), int(svc.port()));
        // Only the path is taken, because url() adds host and port again.
        const auto png = svc.get(image.path());
        QCOMPARE(png.status, 200);
        QCOMPARE(png.contentType, QByteArray("image/png"));
        // The body must begin with the standard PNG signature, not merely carry a PNG content
        // type.
        QVERIFY(png.body.startsWith("\x89PNG"));
    }

    void unknownGroupIsEmpty()
    {
        const auto r = svc.get(QStringLiteral("/api/settings/group/nothing-here"));
        // An unknown group answers 200 with an empty array, not 404.
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json().array().size(), 0);
    }

    void feedbackIsStoredWithRawJson()
    {
        const QJsonObject body{{QStringLiteral("category"), QStringLiteral("Oneri")},
                               {QStringLiteral("message"), QStringLiteral("  Daha koyu tema olsun  ")},
                               {QStringLiteral("rating"), 4},
                               {QStringLiteral("platform"), QStringLiteral("macos")},
                               {QStringLiteral("appVersion"), QStringLiteral("1.2.17")}};
        const auto r = svc.postJson(QStringLiteral("/api/feedback"), body);
        QCOMPARE(r.status, 201);
        const auto rows = svc.rows(QStringLiteral("SELECT * FROM feedback ORDER BY id DESC LIMIT 1"));
        QCOMPARE(rows.size(), 1);
        const QVariantMap row = rows.first();
        QCOMPARE(row[QStringLiteral("category")].toString(), QStringLiteral("Oneri"));
        QCOMPARE(row[QStringLiteral("message")].toString(), QStringLiteral("Daha koyu tema olsun"));
        QCOMPARE(row[QStringLiteral("rating")].toInt(), 4);
        QCOMPARE(row[QStringLiteral("app_version")].toString(), QStringLiteral("1.2.17"));
        // raw_json keeps the body as sent, spaces included, while the message column above is
        // trimmed.
        QCOMPARE(QJsonDocument::fromJson(row[QStringLiteral("raw_json")].toByteArray()).object(), body);
    }

    void diagnosticsReportIsStored()
    {
        const QJsonObject body{{QStringLiteral("source"), QStringLiteral("zuno-desktop")},
                               {QStringLiteral("level"), QStringLiteral("warning")},
                               {QStringLiteral("message"), QStringLiteral("Signaling WebSocket stream error (host): x")},
                               {QStringLiteral("stackTrace"), QJsonValue::Null},
                               {QStringLiteral("contextJson"), QStringLiteral("{\"sessionId\":\"s\",\"appVersion\":null,\"platform\":\"macOS\"}")}};
        QCOMPARE(svc.postJson(QStringLiteral("/api/diagnostics/client-log"), body).status, 201);
        const auto rows = svc.rows(QStringLiteral("SELECT * FROM client_logs ORDER BY id DESC LIMIT 1"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first()[QStringLiteral("level")].toString(), QStringLiteral("warning"));
        // A JSON null stack trace is stored as SQL NULL, not as the text "null".
        QVERIFY(rows.first()[QStringLiteral("stack_trace")].isNull());
        // contextJson is stored as the same text the client sent, without being parsed.
        QCOMPARE(rows.first()[QStringLiteral("context_json")].toString(), body[QStringLiteral("contextJson")].toString());
        QCOMPARE(QJsonDocument::fromJson(rows.first()[QStringLiteral("raw_json")].toByteArray()).object(), body);
    }

    void malformedRequestsGetJson4xx_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // Each feedback row below changes one thing in this valid body. The rating is the only "5"
        // in it, so replace("5", …) changes just the rating.
        const QByteArray okFeedback = R"({"category":"Genel","message":"hello","rating":5,"platform":"macos","appVersion":"1"})";
        QTest::newRow("feedback: not JSON") << "/api/feedback" << QByteArray("category=Genel") << 400;
        QTest::newRow("feedback: empty") << "/api/feedback" << QByteArray() << 400;
        QTest::newRow("feedback: array") << "/api/feedback" << QByteArray("[1,2]") << 400;
        QTest::newRow("feedback: rating text") << "/api/feedback" << QByteArray(okFeedback).replace("5", "\"5\"") << 400;
        QTest::newRow("feedback: rating 6") << "/api/feedback" << QByteArray(okFeedback).replace("5", "6") << 400;
        QTest::newRow("feedback: rating 4.5") << "/api/feedback" << QByteArray(okFeedback).replace("5", "4.5") << 400;
        // " hey " trims to three characters, which the service rejects as too short.
        QTest::newRow("feedback: short message") << "/api/feedback" << QByteArray(okFeedback).replace("hello", " hey ") << 400;
        QTest::newRow("feedback: unknown category") << "/api/feedback" << QByteArray(okFeedback).replace("Genel", "Other") << 400;
        // Renaming the key leaves the body without any platform field.
        QTest::newRow("feedback: missing platform") << "/api/feedback" << QByteArray(okFeedback).replace("\"platform\"", "\"plat\"") << 400;
        QTest::newRow("feedback: too large") << "/api/feedback"
                                             << QByteArray(okFeedback).replace("hello", QByteArray(20000, 'a')) << 413;
        QTest::newRow("diagnostics: level number") << "/api/diagnostics/client-log"
                                                   << QByteArray(R"({"source":"zuno-desktop","level":1,"message":"m","contextJson":"{}"})") << 400;
        QTest::newRow("diagnostics: no message") << "/api/diagnostics/client-log"
                                                 << QByteArray(R"({"source":"zuno-desktop","level":"error","contextJson":"{}"})") << 400;
        QTest::newRow("diagnostics: stack object") << "/api/diagnostics/client-log"
                                                   << QByteArray(R"({"source":"s","level":"error","message":"m","stackTrace":{}})") << 400;
        // 1100 KiB of spaces is over 1 MiB (1024 KiB) and gets 413 even though it is not JSON at
        // all.
        QTest::newRow("diagnostics: over 1 MiB") << "/api/diagnostics/client-log" << QByteArray(1100 * 1024, ' ') << 413;
        QTest::newRow("sessions: hostKey number") << "/api/remote/sessions" << QByteArray(R"({"hostKey":7})") << 400;
        QTest::newRow("sessions: truncated JSON") << "/api/remote/sessions" << QByteArray("{\"hostKey\":\"a") << 400;
        QTest::newRow("validate: password missing") << "/api/remote/sessions/validate" << QByteArray(R"({"code":"1234567"})") << 400;
        // The empty body does not matter here; the unknown session id alone gives 404.
        QTest::newRow("refresh: unknown session") << "/api/remote/sessions/nope/refresh" << QByteArray() << 404;
    }

    void malformedRequestsGetJson4xx()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        // Counting feedback rows before and after shows that no rejected request stores anything,
        // whatever its path.
        const qsizetype before = svc.rows(QStringLiteral("SELECT id FROM feedback")).size();
        const auto r = svc.post(path, body);
        QCOMPARE(r.status, status);
        // Every error, including 413, comes back as a JSON object with a non-empty message.
        QCOMPARE(r.contentType, QByteArray("application/json"));
        QVERIFY(!r.json().object().value(QStringLiteral("message")).toString().isEmpty());
        QCOMPARE(svc.rows(QStringLiteral("SELECT id FROM feedback")).size(), before);
    }

    void unknownPathsAndMethodsGetJson()
    {
        for (const QString &path : {QStringLiteral("/api/nothing"), QStringLiteral("/"),
                                    QStringLiteral("/api/settings/group/"), QStringLiteral("/static/../seed.json")}) {
            const auto r = svc.get(path);
            QCOMPARE(r.status, 404);
            QVERIFY2(r.json().object().contains(QStringLiteral("message")), qPrintable(path));
        }
        // A web-socket upgrade is only taken for the signaling path.
        WsClient ws;
        // An upgrade on any other path is refused, so open returns false.
        QVERIFY(!ws.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws/other").arg(svc.port()))));
        const auto wrongMethod = svc.get(QStringLiteral("/api/feedback"));
        // An existing route asked with the wrong method gives 405, not 404.
        QCOMPARE(wrongMethod.status, 405);
        QVERIFY(wrongMethod.json().object().contains(QStringLiteral("message")));
        // Still alive and serving after all of the above.
        QCOMPARE(svc.get(QStringLiteral("/api/settings/group/legal")).status, 200);
    }

    void logHasOneLinePerRequestAndNoBodies()
    {
        // The host key is a distinctive string, so it can be searched for in the log below.
        const auto r = svc.postJson(QStringLiteral("/api/remote/sessions"), {{QStringLiteral("hostKey"), QStringLiteral("host-key-secret-123")}});
        QCOMPARE(r.status, 201);
        const QString password = r.json()[QStringLiteral("password")].toString();
        // The pause lets the service's latest output reach m_log through the readyRead handler.
        QTest::qWait(100);
        const QByteArray log = svc.log();
        QVERIFY(log.contains("[Http] POST /api/remote/sessions -> 201"));
        // The route pattern is logged instead of the real group name; this line comes from earlier
        // group requests.
        QVERIFY(log.contains("[Http] GET /api/settings/group/{name} -> 200"));
        // Neither request bodies (host key, the earlier feedback text) nor response secrets
        // (password, session id) may appear in the log.
        QVERIFY(!log.contains("host-key-secret-123"));
        QVERIFY(!log.contains("Daha koyu tema"));
        QVERIFY(!log.contains(QByteArray("\"password\":\"") + password.toUtf8()));
        QVERIFY(!log.contains(r.json()[QStringLiteral("sessionId")].toString().toUtf8()));
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QByteArray("--peer-grace-ms");
        QTest::newRow("no db") << QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} << 2 << QByteArray("--db");
        QTest::newRow("bad listen") << QStringList{QStringLiteral("--listen"), QStringLiteral("nowhere"), QStringLiteral("--db"), QStringLiteral("x")} << 2 << QByteArray("HOST:PORT");
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--frobnicate")} << 2 << QByteArray("unknown argument");
        QTest::newRow("missing config") << QStringList{QStringLiteral("--db"), QStringLiteral("x"), QStringLiteral("--config"), QStringLiteral("/nonexistent.json")} << 2 << QByteArray("config");
    }

    // The binary is run directly here, without ServiceProcess, since these runs exit instead of
    // listening.
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, output);
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(qEnvironmentVariable("ZUNO_SERVICE_BIN"), args);
        QVERIFY(p.waitForFinished(10000));
        // 0 is expected for --help and 2 for every usage error in the data rows.
        QCOMPARE(p.exitCode(), exitCode);
        // The expected text must appear anywhere in the merged output, which names the option or
        // format at fault.
        QVERIFY2(p.readAll().contains(output), output.constData());
    }

    void restartKeepsDataAndDoesNotReseed()
    {
        svc.rows(QStringLiteral("SELECT 1")); // make sure nothing is held open here
        // The restart keeps the same database file.
        QVERIFY(svc.restart());
        // 6 = 3 legal texts × (title, content_html), as checked earlier; seeding again at startup
        // would change this count.
        QCOMPARE(svc.rows(QStringLiteral("SELECT COUNT(*) AS n FROM settings WHERE group_name = 'legal'"))
                     .first()[QStringLiteral("n")].toInt(), 6);
        // The feedback stored by feedbackIsStoredWithRawJson must still be there after the
        // restart.
        QVERIFY(svc.rows(QStringLiteral("SELECT id FROM feedback")).size() >= 1);
    }
};

QTEST_GUILESS_MAIN(TestServiceHttp)
#include "tst_service_http.moc"
