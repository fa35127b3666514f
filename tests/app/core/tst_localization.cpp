/*
 * Tests the localization service against a stub HTTP server that answers one settings group, or
 * against a closed port when the server is unreachable. group() builds the JSON array of key/value
 * items that the server returns. start() stores an optional saved locale, runs init() and waits
 * for its callback. The tests then check the language list, the chosen locale code and text
 * lookups with fallbacks. Separate cases cover setLocale, refreshes that receive malformed bodies,
 * and how the static parseTranslations turns JSON numbers into text.
 */
#include "../support/TestSupport.h"

#include "Core/Localization/AppLocalizationService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace zuno;
using namespace zuno::test;

namespace {
// Each argument that is a null QString leaves its item out of the array. An empty string would
// still be sent, so tests can drop the default locale or the translations entirely.
QByteArray group(const QString &languages, const QString &defaultLocale, const QString &translations)
{
    QJsonArray items;
    if (!languages.isNull())
        items.append(QJsonObject{{QStringLiteral("key"), QStringLiteral("localization.languages")},
                                 {QStringLiteral("value"), languages}});
    if (!defaultLocale.isNull())
        items.append(QJsonObject{{QStringLiteral("Key"), QStringLiteral("localization.default_locale")},
                                 {QStringLiteral("Value"), defaultLocale}});
    if (!translations.isNull())
        items.append(QJsonObject{{QStringLiteral("key"), QStringLiteral("localization.translations")},
                                 {QStringLiteral("value"), translations}});
    return QJsonDocument(items).toJson();
}
} // namespace

class TestLocalization : public QObject {
    Q_OBJECT

    // Runs init() against a server answering `body` (or no server when empty) with `stored` as the saved choice.
    static void start(TestApp &app, const QString &stored)
    {
        // A null stored value means no saved choice exists, which is different from storing an
        // empty one.
        if (!stored.isNull())
            app.context->preferences().setString(AppLocalizationService::kLocaleKey, stored);
        bool done = false;
        int notified = 0;
        // guard is the connection context, so the lambda that captures locals by reference is
        // disconnected when start returns.
        QObject guard;
        QObject::connect(&app.context->localization(), &AppLocalizationService::changed, &guard, [&] { ++notified; });
        app.context->localization().init([&] { done = true; });
        // Waits up to 10 seconds for init's completion callback. The count check below means init
        // emits changed exactly once, even when the server cannot be reached.
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        QCOMPARE(notified, 1);
    }

private slots:
    void serverTables()
    {
        StubHttpServer server;
        // The language list mixes valid and invalid entries. A plain string and an object with a
        // "code" are kept, while the number 7 and an object without a code are dropped.
        server.handler = [](const StubHttpServer::Request &) {
            return StubHttpServer::Answer{200, "application/json",
                                          group(QStringLiteral(R"(["DE", {"code": " fr "}, 7, {"name": "x"}])"),
                                                QStringLiteral(" TR "),
                                                QStringLiteral(R"({" DE ": {"nav.a": "Hallo", "nav.b": "   ", "nav.c": null}, "fr": 3})"))};
        };
        TestApp app(server.baseUrl());
        start(app, QStringLiteral("de"));
        auto &loc = app.context->localization();
        // Codes come out trimmed and lowercased, and each name is the code in upper case. For
        // example, " fr " becomes code "fr" with name "FR".
        QCOMPARE(loc.languages(), (QList<AppLanguage>{{QStringLiteral("de"), QStringLiteral("DE")},
                                                      {QStringLiteral("fr"), QStringLiteral("FR")}}));
        // The stored "de" is in the list, so it wins over the server default " TR ", which is not
        // listed.
        QCOMPARE(loc.currentCode(), QStringLiteral("de"));
        // The table key " DE " is normalized to "de" and so matches the current locale.
        QCOMPARE(loc.t(QStringLiteral("nav.a"), QStringLiteral("Merhaba")), QStringLiteral("Hallo"));
        // A whitespace-only value and a null value both count as missing, so t() returns the given
        // fallback.
        QCOMPARE(loc.t(QStringLiteral("nav.b"), QStringLiteral("Fallback")), QStringLiteral("Fallback"));
        QCOMPARE(loc.t(QStringLiteral("nav.c"), QStringLiteral("Bos")), QStringLiteral("Bos"));
        QCOMPARE(loc.t(QStringLiteral("nav.missing"), QStringLiteral("Yok")), QStringLiteral("Yok"));
        // Only the first request's path is checked; it names the localization settings group.
        QCOMPARE(server.requests.value(0).path, QByteArray("/api/settings/group/localization"));
    }

    void currentCodeResolution_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("defaultLocale");
        QTest::addColumn<QString>("expected");
        // "de" is not in [en, tr], so the default "tr" is used. " EN " normalizes to the listed
        // "en". With nothing stored and the unlisted default "xx", the first language "en" is
        // chosen.
        QTest::newRow("stored not listed, default tr") << QStringLiteral("de") << QStringLiteral("tr") << QStringLiteral("tr");
        QTest::newRow("stored listed") << QStringLiteral(" EN ") << QStringLiteral("tr") << QStringLiteral("en");
        QTest::newRow("default not listed: first") << QString() << QStringLiteral("xx") << QStringLiteral("en");
    }
    void currentCodeResolution()
    {
        QFETCH(QString, stored);
        QFETCH(QString, defaultLocale);
        QFETCH(QString, expected);
        StubHttpServer server;
        // The handler captures the QFETCH local by reference; it is only called while this test
        // function is still running.
        server.handler = [&](const StubHttpServer::Request &) {
            return StubHttpServer::Answer{200, "application/json",
                                          group(QStringLiteral(R"(["en", "tr"])"), defaultLocale, QString())};
        };
        TestApp app(server.baseUrl());
        start(app, stored);
        QCOMPARE(app.context->localization().currentCode(), expected);
    }

    void serverUnreachable_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        // With the server unreachable, a stored "tr" is kept, a stored "de" gives "tr", and
        // nothing stored gives "en".
        QTest::newRow("stored tr") << QStringLiteral("tr") << QStringLiteral("tr");
        QTest::newRow("stored other") << QStringLiteral("de") << QStringLiteral("tr");
        QTest::newRow("nothing stored") << QString() << QStringLiteral("en");
    }
    void serverUnreachable()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        // freePort supplies a port with no listener, so the settings request fails.
        TestApp app(QStringLiteral("http://127.0.0.1:%1").arg(freePort()));
        start(app, stored);
        auto &loc = app.context->localization();
        // The failed request leaves a built-in list of two languages and no translation tables, so
        // every lookup returns its fallback.
        QCOMPARE(loc.languages().size(), 2);
        QCOMPARE(loc.currentCode(), expected);
        QCOMPARE(loc.t(QStringLiteral("nav.settings"), QStringLiteral("Ayarlar")), QStringLiteral("Ayarlar"));
    }

    // A malformed answer keeps the tables of the last good refresh.
    void malformedAnswerKeepsPreviousTables()
    {
        StubHttpServer server;
        // The handler captures body by reference, so reassigning it in the loop changes what each
        // later refresh receives.
        QByteArray body = group(QStringLiteral(R"(["tr", "en"])"), QStringLiteral("tr"),
                                QStringLiteral(R"({"tr": {"k": "Bir"}})"));
        server.handler = [&](const StubHttpServer::Request &) { return StubHttpServer::Answer{200, "application/json", body}; };
        TestApp app(server.baseUrl());
        start(app, QStringLiteral("tr"));
        QCOMPARE(app.context->localization().t(QStringLiteral("k"), QStringLiteral("f")), QStringLiteral("Bir"));
        // Three bad bodies are tried in turn: a JSON object instead of an array, an array of
        // numbers, and text that is not JSON. Each refresh still calls back, and the "k" entry
        // keeps its earlier value.
        for (const QByteArray &bad : {QByteArray(R"({"not": "an array"})"), QByteArray("[1, 2]"), QByteArray("garbage")}) {
            body = bad;
            bool done = false;
            app.context->localization().refreshFromServer([&] { done = true; });
            QTRY_VERIFY(done);
            QCOMPARE(app.context->localization().t(QStringLiteral("k"), QStringLiteral("f")), QStringLiteral("Bir"));
        }
    }

    void setLocale()
    {
        TestApp app(QStringLiteral("http://127.0.0.1:%1").arg(freePort()));
        start(app, QStringLiteral("tr"));
        auto &loc = app.context->localization();
        int notified = 0;
        // Connected only after start, so the changed signal emitted by init is not counted.
        connect(&loc, &AppLocalizationService::changed, this, [&] { ++notified; });
        // setLocale trims and lowercases its input, saves the code under kLocaleKey and emits
        // changed. Here "  EN " becomes "en".
        loc.setLocale(QStringLiteral("  EN "));
        QCOMPARE(loc.currentCode(), QStringLiteral("en"));
        QCOMPARE(app.context->preferences().getString(AppLocalizationService::kLocaleKey).value_or(QString()),
                 QStringLiteral("en"));
        loc.setLocale(QStringLiteral("en")); // same: nothing
        loc.setLocale(QStringLiteral("xx")); // not listed: nothing
        // Blank input is ignored just like the same code and an unlisted code. Only the first call
        // above changes anything, which the count of one confirms.
        loc.setLocale(QStringLiteral(" "));
        QCOMPARE(notified, 1);
        QCOMPARE(loc.currentCode(), QStringLiteral("en"));
    }

    // Numbers in the server's tables become texts: whole ones without a
    // fraction, also far outside the 64-bit range (found by fuzzing).
    void numberTranslations_data()
    {
        // Rows map JSON number literals to expected text. Whole numbers print without a fraction,
        // and 1e300 and -1e19, which lie outside the 64-bit integer range, print in exponent form.
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << QStringLiteral("42") << QStringLiteral("42");
        QTest::newRow("negative") << QStringLiteral("-7") << QStringLiteral("-7");
        QTest::newRow("fraction") << QStringLiteral("2.5") << QStringLiteral("2.5");
        QTest::newRow("huge") << QStringLiteral("1e300") << QStringLiteral("1e+300");
        QTest::newRow("huge negative") << QStringLiteral("-1e19") << QStringLiteral("-1e+19");
    }
    void numberTranslations()
    {
        QFETCH(QString, number);
        QFETCH(QString, text);
        // parseTranslations is static and takes the translations JSON text directly, so no server
        // or app is needed.
        const auto tables =
            AppLocalizationService::parseTranslations(QStringLiteral(R"({"en": {"k": %1}})").arg(number));
        QCOMPARE(tables.value(QStringLiteral("en")).value(QStringLiteral("k")), text);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestLocalization)
#include "tst_localization.moc"
