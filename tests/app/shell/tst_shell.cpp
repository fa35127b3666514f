/*
 * Checks the main window shell and the services behind it: ad placement decided from a settings
 * group, the URL launcher's scheme filter, parsing of legal texts, and the visitor and logged-in
 * faces of a real main window. The service-level tests either feed a StubHttpServer answer built
 * by settingsGroup or call static parsers directly. The window tests go through MainWindowFixture
 * and reach QML objects by objectName with findByName and prop, driving their state objects
 * through invokeMethod. When the service binary is not built, the window tests skip instead of
 * failing.
 */
#include "../support/MainWindowFixture.h"
#include "../support/QmlLookup.h"
#include "../support/TestSupport.h"

#include "App/Widgets/DesktopWindowFrameState.h"
#include "Core/Auth/AuthTokenStorage.h"
#include "Core/Localization/AppLocalizationService.h"
#include "Core/Services/AdSettingsService.h"
#include "platform/UrlLauncher.h"
#include "runner/RunnerWindow.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

using namespace zuno;
using namespace zuno::test;

namespace {
// Builds the JSON array of {key, value} objects that a settings group answers with. Values stay
// strings, so banner JSON is nested as text: {{"a","b"}} gives [{"key":"a","value":"b"}].
QByteArray settingsGroup(const QList<std::pair<QString, QString>> &items)
{
    QJsonArray a;
    for (const auto &[k, v] : items)
        a.append(QJsonObject{{QStringLiteral("key"), k}, {QStringLiteral("value"), v}});
    return QJsonDocument(a).toJson();
}

} // namespace

class TestShell : public QObject {
    Q_OBJECT
private slots:
    // The stub gives the same group for every request, so counting requests shows that only one
    // load takes place.
    void adsLoadAndDecide()
    {
        StubHttpServer server;
        server.handler = [](const StubHttpServer::Request &) {
            // Field names are capitalised here. The lower-case row below checks that the other
            // casing is not accepted.
            const QString banner = QStringLiteral("{\"Type\":\"banner\",\"ImageUrl\":\"http://127.0.0.1/a.png\",\"LinkUrl\":\"https://zuno.example\"}");
            // The rows cover a valid banner under several keys, one without a link, one with an
            // empty image, lower-case field names, an adsense entry, text that is not JSON, and a
            // key outside the ads prefix.
            return StubHttpServer::Answer{200, "application/json",
                                          settingsGroup({{QStringLiteral("site.title"), banner},
                                                         {QStringLiteral("ads.host_top"), banner},
                                                         {QStringLiteral("ads.ads.host_top"), banner},
                                                         {QStringLiteral("ads.no_link"), QStringLiteral("{\"Type\":\"banner\",\"ImageUrl\":\"http://x/i.png\"}")},
                                                         {QStringLiteral("ads.no_image"), QStringLiteral("{\"Type\":\"banner\",\"ImageUrl\":\"\"}")},
                                                         {QStringLiteral("ads.lower"), QStringLiteral("{\"type\":\"banner\",\"imageUrl\":\"http://x/i.png\"}")},
                                                         {QStringLiteral("ads.sense"), QStringLiteral("{\"Type\":\"adsense\",\"Code\":\"c\"}")},
                                                         {QStringLiteral("ads.broken"), QStringLiteral("{nope")}})};
        };
        TestApp app(server.baseUrl());
        AdSettingsService &ads = app.context->adSettings();
        // Before any load: the place is reserved, and asking starts the one load.
        QCOMPARE(ads.bannerFor(QStringLiteral("host_top"), 1).value(QStringLiteral("mode")).toString(), QStringLiteral("reserve"));
        QCOMPARE(ads.bannerFor(QStringLiteral("host_top"), 2).value(QStringLiteral("height")).toInt(), 250);
        // The bannerFor calls above are the only thing that starts the load here.
        QTRY_VERIFY(ads.isLoaded());
        QCOMPARE(server.requests.size(), 1);
        // The whole ads group comes in one request to /api/settings/group/ads.
        QCOMPARE(server.requests[0].path, QByteArray("/api/settings/group/ads"));

        // Once loading is done, asking with 0 returns the mode that was decided.
        const auto mode = [&](const QString &place) { return ads.bannerFor(place, 0).value(QStringLiteral("mode")).toString(); };
        // host_top resolves to the banner with or without the ads. prefix.
        QCOMPARE(mode(QStringLiteral("host_top")), QStringLiteral("banner"));
        QCOMPARE(mode(QStringLiteral("ads.host_top")), QStringLiteral("banner"));
        // A valid banner under site.title still gives none for that place.
        QCOMPARE(mode(QStringLiteral("site.title")), QStringLiteral("none"));
        // An empty ImageUrl rules the banner out.
        QCOMPARE(mode(QStringLiteral("no_image")), QStringLiteral("none"));
        // Lower-case field names are not read, so the entry counts as no banner.
        QCOMPARE(mode(QStringLiteral("lower")), QStringLiteral("none"));
        // An adsense entry is not shown as a banner, and a value that is not JSON is ignored
        // without error.
        QCOMPARE(mode(QStringLiteral("sense")), QStringLiteral("none"));
        QCOMPARE(mode(QStringLiteral("broken")), QStringLiteral("none"));
        // A banner without LinkUrl still parses and gives an empty linkUrl.
        QCOMPARE(ads.bannerFor(QStringLiteral("no_link"), 0).value(QStringLiteral("linkUrl")).toString(), QString());
        QCOMPARE(ads.getAd(QStringLiteral("host_top")).linkUrl, QStringLiteral("https://zuno.example"));

        // Logged in: nothing at all; no second load.
        app.context->tokenStorage().persistSession(QStringLiteral("t"), QStringLiteral("N"));
        // Login state is read on each call, so a logged-in user gets none at once, with no new
        // request.
        QCOMPARE(mode(QStringLiteral("host_top")), QStringLiteral("none"));
        QCOMPARE(server.requests.size(), 1);
    }

    void adsFailureCountsAsLoaded()
    {
        // Nothing listens on a free port, so the load fails.
        TestApp app(QStringLiteral("http://127.0.0.1:%1").arg(freePort()));
        AdSettingsService &ads = app.context->adSettings();
        bool done = false;
        ads.loadAll([&] { done = true; });
        ads.loadAll(); // collapses into the running load
        QTRY_VERIFY(done);
        QVERIFY(ads.isLoaded());
        // The failed load still calls back and counts as loaded. The revision stays 0 because no
        // answer was applied, and host_top gets none.
        QCOMPARE(ads.revision(), 0);
        QCOMPARE(ads.bannerFor(QStringLiteral("host_top"), 0).value(QStringLiteral("mode")).toString(), QStringLiteral("none"));
    }

    // Only http, https and mailto open. Blanks are trimmed first, and an http address with no host
    // is refused.
    void linksFromServerContent_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << QStringLiteral("  https://zuno.example/p  ") << true;
        QTest::newRow("http") << QStringLiteral("http://zuno.example") << true;
        QTest::newRow("mailto") << QStringLiteral("mailto:destek@zuno.example") << true;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
        QTest::newRow("custom scheme") << QStringLiteral("zuno://open") << false;
        QTest::newRow("empty") << QStringLiteral("   ") << false;
        QTest::newRow("no host") << QStringLiteral("https://") << false;
    }
    void linksFromServerContent()
    {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        QList<QUrl> calls;
        // The launcher's opener is replaced by a recorder, so nothing really opens and the test
        // can count the calls.
        platform::UrlLauncher launcher([&](const QUrl &u) {
            calls << u;
            return true;
        });
        QCOMPARE(launcher.open(address), opened);
        // A refused address must never reach the opener; an accepted one reaches it exactly once.
        QCOMPARE(calls.size(), opened ? 1 : 0);
    }

    void legalContents()
    {
        QHash<QString, DesktopWindowFrameState::LegalContent> parsed;
        const QJsonValue body = QJsonDocument::fromJson(settingsGroup({
            {QStringLiteral("legal.terms_title"), QStringLiteral("   ")},
            {QStringLiteral("legal.privacy_title"), QStringLiteral(" Gizlilik Metni ")},
            {QStringLiteral("legal.privacy_content_html"), QString()},
            {QStringLiteral("legal.terms_content_html"), QStringLiteral("<h1>Sartlar</h1>")},
        })).array();
        // parseLegal takes the settings-group array and fills one entry per document: terms,
        // privacy and support.
        QVERIFY(DesktopWindowFrameState::parseLegal(body, &parsed));
        // A blank title falls back to the built-in one, while the given HTML is kept as is.
        QCOMPARE(parsed.value(QStringLiteral("terms")).title, QStringLiteral("Hizmet Sartlari"));
        QCOMPARE(parsed.value(QStringLiteral("terms")).html, QStringLiteral("<h1>Sartlar</h1>"));
        // A title that is given is trimmed of surrounding blanks.
        QCOMPARE(parsed.value(QStringLiteral("privacy")).title, QStringLiteral("Gizlilik Metni"));
        QCOMPARE(parsed.value(QStringLiteral("privacy")).html, QString()); // present but empty
        // A document missing from the answer gets a placeholder body.
        QCOMPARE(parsed.value(QStringLiteral("support")).html, QStringLiteral("<p>Destek metni bulunamadi.</p>"));
        // Each entry also carries the link label the footer shows.
        QCOMPARE(parsed.value(QStringLiteral("terms")).label, QStringLiteral("Kullanım Koşulları"));
        // A JSON object instead of an array is refused.
        QVERIFY(!DesktopWindowFrameState::parseLegal(QJsonObject{}, &parsed));
    }

    // The main window as a visitor sees it, against the real service: frame,
    // footer with the legal links, landing page with its texts, ads from the seed.
    void visitorMainWindow()
    {
        MainWindowFixture fixture;
        // Skipped when the service binary is not built.
        if (!fixture.ready())
            QSKIP("zuno-service is not built in this tree");
        QObject *root = fixture.start();
        QVERIFY(root);
        runner::RunnerWindow &window = *fixture.window;
        // Pages load asynchronously, hence the retrying check before the plain ones.
        QTRY_VERIFY(findByName(root, QStringLiteral("remotePage")));
        QVERIFY(findByName(root, QStringLiteral("caption")));
        QCOMPARE(prop(root, QStringLiteral("hostCard"), "title").toString(), QStringLiteral("Bu Cihazı Paylaşın"));
        QCOMPARE(prop(root, QStringLiteral("hostCard"), "buttonText").toString(), QStringLiteral("Paylaşımı Başlat"));
        QCOMPARE(prop(root, QStringLiteral("viewerCard"), "buttonText").toString(), QStringLiteral("Bağlantıya Katıl"));
        QCOMPARE(prop(root, QStringLiteral("accountCard"), "visible").toBool(), true);
        QTRY_COMPARE(prop(root, QStringLiteral("legalLink_terms"), "text").toString(), QStringLiteral("Kullanım Koşulları"));
        // The visitor's main window loads its ads on its own.
        QTRY_VERIFY(window.app()->adSettings().isLoaded());

        // The viewer workspace turns the footer off; every frame follows.
        QCOMPARE(prop(root, QStringLiteral("footer"), "visible").toBool(), true);
        // The footer follows synchronously, so a plain comparison suffices. It is switched back on
        // so later steps see the usual footer.
        window.app()->setFooterVisible(false);
        QCOMPARE(prop(root, QStringLiteral("footer"), "visible").toBool(), false);
        window.app()->setFooterVisible(true);

        // The host role card opens the host screen; a new session shows its code grouped.
        QMetaObject::invokeMethod(findByName(root, QStringLiteral("remotePage")), "hostRequested");
        QTRY_VERIFY(findByName(root, QStringLiteral("hostPage")));
        QObject *hostPage = findByName(root, QStringLiteral("hostPage"));
        QCOMPARE(prop(hostPage, QStringLiteral("mainButton"), "text").toString(), QStringLiteral("Paylasimi Baslat"));
        QObject *hostState = hostPage->property("hostState").value<QObject *>();
        QVERIFY(hostState);
        QMetaObject::invokeMethod(hostState, "createSession");
        // If the session never appears within ten seconds, the host state's status text is printed
        // as the failure message.
        QTRY_VERIFY2_WITH_TIMEOUT(hostState->property("hasSession").toBool(), qPrintable(hostState->property("status").toString()), 10000);
        const QString code = hostState->property("code").toString();
        // Codes have seven characters and show as 1-3-3 groups, so 1234567 reads "1 234 567" on
        // the tile.
        QCOMPARE(code.size(), 7);
        QCOMPARE(prop(findByName(hostPage, QStringLiteral("codeTile")), QStringLiteral("value"), "text").toString(),
                 code.left(1) + QLatin1Char(' ') + code.mid(1, 3) + QLatin1Char(' ') + code.mid(4));
        QCOMPARE(prop(hostPage, QStringLiteral("mainButton"), "text").toString(), QStringLiteral("Paylasimi Durdur"));
        // With no viewer connected, the record tile says so and is disabled.
        QCOMPARE(prop(hostPage, QStringLiteral("recordTile"), "text").toString(), QStringLiteral("Baglanti Yok"));
        QCOMPARE(prop(hostPage, QStringLiteral("recordTile"), "enabled").toBool(), false);

        // Logging in hides the account card.
        window.app()->tokenStorage().persistSession(QStringLiteral("tok"), QStringLiteral("Ada"));
        QTRY_COMPARE(prop(root, QStringLiteral("accountCard"), "visible").toBool(), false);
    }

    // The logged-in face: side bar and header by width and tab, the login guard
    // for visitors, per-tab help, feedback to the service, and logout.
    void loggedInShell()
    {
        MainWindowFixture fixture;
        if (!fixture.ready())
            QSKIP("zuno-service is not built in this tree");
        QObject *root = fixture.start();
        QVERIFY(root);
        runner::RunnerWindow &window = *fixture.window;
        QTRY_VERIFY(findByName(root, QStringLiteral("mainShell")));
        QObject *shell = findByName(root, QStringLiteral("mainShell"));
        QObject *state = shell->property("shellState").value<QObject *>();
        QVERIFY(state);

        // A visitor asking for another tab is sent to the login page; the tab stays.
        QSignalSpy loginAsked(state, SIGNAL(loginRequested()));
        // A visitor asking for tab 2 makes loginRequested fire once, while currentIndex stays at
        // 0.
        QMetaObject::invokeMethod(state, "onTabChanged", Q_ARG(int, 2));
        QCOMPARE(loginAsked.count(), 1);
        QCOMPARE(state->property("currentIndex").toInt(), 0);

        // The token is stored before onLoginSuccess runs. The avatar letter is the capitalised
        // first letter of the name, so "ada lovelace" gives "A".
        window.app()->tokenStorage().persistSession(QStringLiteral("tok"), QStringLiteral("ada lovelace"));
        QMetaObject::invokeMethod(state, "onLoginSuccess");
        QTRY_COMPARE(shell->property("loggedIn").toBool(), true);
        QCOMPARE(state->property("avatarLetter").toString(), QStringLiteral("A"));
        QCOMPARE(state->property("fullNameText").toString(), QStringLiteral("ada lovelace"));

        // One row per layout check: window width, tab to select, and whether the side bar and the
        // wide header must be visible.
        struct Case {
            int width;
            int tab;
            bool sideBar;
            bool header;
        };
        // 960 is the first wide width; the wide header is absent on the first tab only.
        for (const Case &c : {Case{960, 0, true, false}, Case{960, 3, true, true}, Case{959, 0, false, true},
                              Case{959, 5, false, true}}) {
            // The resize takes effect asynchronously, so the shell width is awaited before
            // visibility is read.
            window.view()->resize(c.width, 720);
            QMetaObject::invokeMethod(state, "onTabChanged", Q_ARG(int, c.tab));
            const QString where = QStringLiteral("width %1 tab %2").arg(c.width).arg(c.tab);
            QTRY_COMPARE_WITH_TIMEOUT(shell->property("width").toInt(), c.width, 2000);
            QVERIFY2(prop(root, QStringLiteral("sideBar"), "visible").toBool() == c.sideBar, qPrintable(where));
            QVERIFY2(prop(root, QStringLiteral("appHeader"), "visible").toBool() == c.header, qPrintable(where));
            // Each tab's page is found by the name shellTab_ followed by its index.
            QTRY_VERIFY2(findByName(root, QStringLiteral("shellTab_%1").arg(c.tab)), qPrintable(where));
        }
        // The help follows the tab, through the translations of the service.
        AppLocalizationService &l10n = window.app()->localization();
        // The loop ends on tab 5, whose help is the settings help. The expected text goes through
        // the same localization service, so the check holds whatever translations are loaded.
        QCOMPARE(state->property("helpTitle").toString(),
                 l10n.t(QStringLiteral("help.settings.title"), QStringLiteral("Ayarlar yardımı")));
        QCOMPARE(state->property("helpBody").toString(),
                 l10n.t(QStringLiteral("help.settings.body"), QStringLiteral("-")));

        // Feedback: four letters inside blanks are refused without a request;
        // five are sent trimmed and the service answers.
        QSignalSpy feedback(state, SIGNAL(feedbackFinished(bool, QString)));
        // The description is trimmed before the length check. "  abcd  " keeps four letters and is
        // refused at once, synchronously, without a request.
        QMetaObject::invokeMethod(state, "submitFeedback", Q_ARG(QString, QStringLiteral("Hata")), Q_ARG(int, 4),
                                  Q_ARG(QString, QStringLiteral("  abcd  ")));
        QCOMPARE(feedback.count(), 1);
        QCOMPARE(feedback.at(0).at(0).toBool(), false);
        QCOMPARE(feedback.at(0).at(1).toString(),
                 l10n.t(QStringLiteral("feedback.minLength"), QStringLiteral("Lütfen en az 5 karakter açıklama yazın.")));
        QMetaObject::invokeMethod(state, "submitFeedback", Q_ARG(QString, QStringLiteral("Hata")), Q_ARG(int, 4),
                                  Q_ARG(QString, QStringLiteral("  abcde ")));
        // A valid submit sets feedbackSending at once; the service's answer arrives later as the
        // second signal.
        QVERIFY(state->property("feedbackSending").toBool());
        QTRY_COMPARE(feedback.count(), 2);
        QCOMPARE(feedback.at(1).at(0).toBool(), true);
        QCOMPARE(feedback.at(1).at(1).toString(),
                 l10n.t(QStringLiteral("feedback.success"), QStringLiteral("Geri bildiriminiz alındı. Teşekkür ederiz.")));

        // Logout drops the token at once and shows the landing page again.
        QMetaObject::invokeMethod(state, "onLogout");
        // The token is dropped synchronously, before the QML catches up through the retrying
        // checks below.
        QCOMPARE(window.app()->tokenStorage().isLoggedIn(), false);
        QCOMPARE(state->property("currentIndex").toInt(), 0);
        QTRY_COMPARE(shell->property("loggedIn").toBool(), false);
        QTRY_VERIFY(findByName(root, QStringLiteral("remotePage")));
        // Back on the landing page as a visitor, the side bar is hidden.
        QCOMPARE(prop(root, QStringLiteral("sideBar"), "visible").toBool(), false);
    }
};

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
