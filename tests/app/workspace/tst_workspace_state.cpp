// The viewer workspace's controller without a view: history, the code field,
// opening sessions, tab selection, per-session settings, and moving sessions
// into windows of their own and back.
#include "WorkspaceTestSupport.h"

#include "Features/Remote/Presentation/Viewer/ViewerConnectionCode.h"
#include "Features/Remote/Presentation/Viewer/ViewerHistory.h"
#include "Features/Remote/Presentation/Viewer/ViewerPageState.h"
#include "Features/Remote/Presentation/Viewer/ViewerSessionCommandBus.h"
#include "Features/Remote/Presentation/Windows/ViewerWindowBridge.h"
#include "Features/Remote/Presentation/Windows/ViewerWindowChannel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace zuno;
using namespace zuno::test;

namespace {

// Returns the raw stored history text, or an empty string when the key is absent.
QString storedHistory(AppContext &context)
{
    return context.preferences().getString(ViewerHistory::kPreferenceKey).value_or(QString());
}

// Gives the codes in stored order, newest first.
QStringList codesOf(const QList<ViewerConnectionRecord> &records)
{
    QStringList out;
    for (const auto &r : records)
        out << r.code;
    return out;
}

// Gives the codes in display order after shown() applies the search and puts favourites first.
QStringList shownCodes(const ViewerHistory &history, const QString &search = {})
{
    QStringList out;
    for (const auto &s : history.shown(search))
        out << s.record.code;
    return out;
}

QString codeOf(int n)
{
    // Seven-digit codes that stay distinct for n below 9000000; for example, codeOf(48) is
    // "1000048".
    return QStringLiteral("%1").arg(1000000 + n);
}

// Opens a session through the modal's fields, as the user would.
bool open(ViewerPageState &page, const QString &code, const QString &password = QStringLiteral("1234"))
{
    // Sets both modal fields and submits them; true means a session tab was opened.
    page.setCodeField(code);
    page.setPasswordField(password);
    return page.submitNewConnection();
}

QStringList ids(const ViewerPageState &page)
{
    QStringList out;
    for (const auto &e : page.sessions())
        out << e.id;
    return out;
}

} // namespace

class TestWorkspaceState : public QObject {
    Q_OBJECT
private slots:
    void codeFormatting_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("field");
        // The rows show the rules of formatCodeField: only ASCII digits are kept, at most seven of
        // them, grouped one, three and three with single spaces.
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("one digit") << QStringLiteral("1") << QStringLiteral("1");
        QTest::newRow("two digits") << QStringLiteral("12") << QStringLiteral("1 2");
        // Partial input is grouped as it arrives: five digits give "1 234 5".
        QTest::newRow("five digits") << QStringLiteral("12345") << QStringLiteral("1 234 5");
        QTest::newRow("letter dropped") << QStringLiteral("1a") << QStringLiteral("1");
        QTest::newRow("pasted grouped") << QStringLiteral("1 234 567") << QStringLiteral("1 234 567");
        QTest::newRow("pasted with noise") << QStringLiteral(" 1-234-567 ") << QStringLiteral("1 234 567");
        QTest::newRow("more than seven") << QStringLiteral("123456789012") << QStringLiteral("1 234 567");
        // Digits from other scripts are dropped like letters, leaving an empty field.
        QTest::newRow("other digits") << QStringLiteral("\u0661\u0662") << QString();
    }
    void codeFormatting()
    {
        QFETCH(QString, typed);
        QFETCH(QString, field);
        QCOMPARE(ViewerConnectionCode::formatCodeField(typed), field);
        // Whatever was typed, the result must fit the field's length limit.
        QVERIFY(ViewerConnectionCode::formatCodeField(typed).size() <= ViewerConnectionCode::kFieldMaxLength);
    }

    // A digit, a letter, then ten more digits, one keystroke at a time.
    void typingIntoTheCodeField()
    {
        // Each pass reformats the previous field plus one key, as a per-keystroke text handler
        // would, so the spaces from the last pass are stripped again every time.
        QString field;
        const QString keys = QStringLiteral("1x2345678901");
        for (const QChar key : keys) {
            field = ViewerConnectionCode::formatCodeField(field + key);
            QVERIFY2(!field.contains(QLatin1Char('x')), qPrintable(field));
        }
        // The letter was dropped, and digits past the seventh were ignored.
        QCOMPARE(field, QStringLiteral("1 234 567"));
    }

    void hostCodeForms()
    {
        // formatHostCode groups only codes of exactly seven digits; six or eight digits come back
        // unchanged, and normalizeCode removes the grouping spaces.
        QCOMPARE(ViewerConnectionCode::formatHostCode(QStringLiteral("1234567")), QStringLiteral("1 234 567"));
        QCOMPARE(ViewerConnectionCode::formatHostCode(QStringLiteral("123456")), QStringLiteral("123456"));
        QCOMPARE(ViewerConnectionCode::formatHostCode(QStringLiteral("12345678")), QStringLiteral("12345678"));
        QCOMPARE(ViewerConnectionCode::normalizeCode(QStringLiteral("1 234 567")), QStringLiteral("1234567"));
    }

    // Reconnecting to a code keeps one record at the top with its favourite
    // flag and a fresh name and date; the list never exceeds 50; favourites come first.
    void historyRecords()
    {
        // The second record has no isFavorite key.
        const QString stored = QStringLiteral(
            "[{\"code\":\"1111111\",\"name\":\"Eski ad\",\"date\":\"2020-01-01 10:00\",\"isFavorite\":true},"
            "{\"code\":\"2222222\",\"name\":\"Cihaz 2222222\",\"date\":\"2020-01-01 09:00\"}]");
        WorkspaceApp app(stored);
        ViewerHistory history(app.context->preferences());
        history.load();
        QCOMPARE(codesOf(history.records()), (QStringList{QStringLiteral("1111111"), QStringLiteral("2222222")}));
        QCOMPARE(history.records().at(1).isFavorite, false); // missing means false

        // Adding a stored code moves it to the top, renames it "Cihaz" plus its code, and writes
        // the given time to the minute as yyyy-MM-dd HH:mm, so 15:16:17 becomes "15:16".
        history.add(QStringLiteral("2222222"), QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
        history.add(QStringLiteral("1111111"), QDateTime(QDate(2026, 3, 4), QTime(15, 16, 17)));
        QCOMPARE(codesOf(history.records()), (QStringList{QStringLiteral("1111111"), QStringLiteral("2222222")}));
        const ViewerConnectionRecord top = history.records().first();
        QCOMPARE(top.name, QStringLiteral("Cihaz 1111111"));
        QCOMPARE(top.date, QStringLiteral("2026-03-04 15:16"));
        // The favourite flag survives a re-add even though the name was replaced.
        QVERIFY(top.isFavorite);

        // What is stored is what a fresh load sees.
        ViewerHistory reloaded(app.context->preferences());
        reloaded.load();
        // Each add writes through to the preferences, so a second instance loading the same store
        // sees identical records.
        QCOMPARE(reloaded.records(), history.records());
        QCOMPARE(QJsonDocument::fromJson(storedHistory(*app.context).toUtf8()).array().at(0).toObject(),
                 top.toJson());

        // The 51st distinct code drops the oldest record.
        for (int i = 0; i < 49; ++i)
            history.add(codeOf(i));
        // Two stored codes plus 49 new ones make 51 distinct codes, so the cap of 50 drops the
        // last record, 2222222; 1111111 stays because it was re-added after it.
        QCOMPARE(history.records().size(), 50);
        QCOMPARE(history.records().first().code, codeOf(48));
        QVERIFY(!codesOf(history.records()).contains(QStringLiteral("2222222"))); // the oldest went
        QVERIFY(codesOf(history.records()).contains(QStringLiteral("1111111")));

        // Removing writes through as well, and the reload sees 49 records.
        history.remove(QStringLiteral("1111111"));
        QCOMPARE(history.records().size(), 49);
        reloaded.load();
        QCOMPARE(reloaded.records().size(), 49);
    }

    void historyDisplayOrderAndSearch()
    {
        WorkspaceApp app;
        ViewerHistory history(app.context->preferences());
        // The app was given no stored text, so the history starts empty.
        const QString a = QStringLiteral("1000001"), b = QStringLiteral("2000002"), c = QStringLiteral("3000003");
        history.add(a);
        history.add(b);
        history.add(c); // stored: C, B, A
        // toggleFavorite takes an index into stored order, newest first, so after adding C last,
        // index 2 is A and index 1 is B.
        history.toggleFavorite(2); // A
        history.toggleFavorite(1); // B
        // Favourites come first, each group in stored order: the favourites B and A are followed
        // by C; after B is unmarked, the order is A, then C and B.
        QCOMPARE(shownCodes(history), (QStringList{b, a, c}));
        history.toggleFavorite(1);
        QCOMPARE(shownCodes(history), (QStringList{a, c, b}));

        // The search matches code substrings and keeps the display order, so "0000" matches all
        // three codes.
        QCOMPARE(shownCodes(history, QStringLiteral("0000")), (QStringList{a, c, b}));
        QCOMPARE(shownCodes(history, QStringLiteral("3000")), QStringList{c});
        QCOMPARE(shownCodes(history, QStringLiteral("cihaz 2")), QStringList{b}); // name ignores case
        QCOMPARE(shownCodes(history, QStringLiteral("x")), QStringList{});
        history.toggleFavorite(17); // out of range: nothing
        QCOMPARE(history.records().size(), 3);
    }

    void brokenStoredHistory_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("codes");
        // Any top-level value that is not an array gives an empty history.
        QTest::newRow("not JSON") << QStringLiteral("[{\"code\":") << QStringList{};
        QTest::newRow("object") << QStringLiteral("{\"code\":\"1234567\"}") << QStringList{};
        QTest::newRow("number") << QStringLiteral("42") << QStringList{};
        // Elements are judged one by one: the numeric code, the bare string and the incomplete
        // object are skipped, and only the full record is kept.
        QTest::newRow("incomplete element left out")
            << QStringLiteral("[{\"code\":\"1234567\",\"name\":\"Cihaz 1234567\",\"date\":\"2026-01-01 00:00\"},"
                              "{\"code\":7654321,\"name\":\"x\",\"date\":\"y\"},\"text\",{\"code\":\"1\"}]")
            << QStringList{QStringLiteral("1234567")};
    }
    void brokenStoredHistory()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, codes);
        WorkspaceApp app(stored);
        // The page loads the history when it is constructed; nothing else calls load here.
        ViewerPageState page(*app.context);
        QCOMPARE(codesOf(page.history().records()), codes);
        QCOMPARE(page.shownHistoryCount(), codes.size());
        // The next save replaces the broken text with a valid list.
        QVERIFY(open(page, QStringLiteral("5555555")));
        const QJsonDocument doc = QJsonDocument::fromJson(storedHistory(*app.context).toUtf8());
        QVERIFY(doc.isArray());
        QCOMPARE(doc.array().size(), codes.size() + 1);
    }

    void submitRules_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        // Only a code with exactly seven digits once spaces are removed, together with a password
        // that is not blank after trimming, is accepted.
        QTest::newRow("six digits") << QStringLiteral("123456") << QStringLiteral("1234") << false;
        QTest::newRow("no password") << QStringLiteral("1 234 567") << QString() << false;
        QTest::newRow("blank password") << QStringLiteral("1 234 567") << QStringLiteral("   ") << false;
        QTest::newRow("eight digits") << QStringLiteral("12345678") << QStringLiteral("1234") << false;
        // The password is trimmed before it is stored: " 12 " becomes "12".
        QTest::newRow("grouped code") << QStringLiteral("1 234 567") << QStringLiteral(" 12 ") << true;
    }
    void submitRules()
    {
        QFETCH(QString, code);
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        WorkspaceApp app;
        ViewerPageState page(*app.context);
        // The spy shows that an accepted submit changes the selection exactly once.
        QSignalSpy selection(&page, &ViewerPageState::selectedIndexChanged);
        QCOMPARE(open(page, code, password), accepted);
        if (!accepted) {
            QCOMPARE(app.lastToast(), std::make_optional(std::pair{QStringLiteral("Kod ve sifre giriniz!"), ToastType::Warning}));
            QCOMPARE(page.sessionCount(), 0);
            QCOMPARE(page.history().records().size(), 0);
            // A refused submit adds no tab and no history record.
            QCOMPARE(page.passwordField(), password); // typed values stay
            return;
        }
        QCOMPARE(app.lastToast(), std::make_optional(std::pair{QStringLiteral("Baglanti aciliyor..."), ToastType::Info}));
        QCOMPARE(page.sessionCount(), 1);
        const ViewerSessionEntry entry = page.sessions().first();
        QCOMPARE(entry.code, QStringLiteral("1234567"));
        QCOMPARE(entry.password, QStringLiteral("12"));
        QVERIFY(!entry.silentReconnect);
        // Entry ids are random version-4 UUIDs, in lowercase without braces.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(entry.id).hasMatch());
        QCOMPARE(page.selectedIndex(), 0);
        QCOMPARE(page.selectedId(), entry.id);
        QCOMPARE(selection.size(), 1);
        // Accepting clears the password but leaves the code field as typed.
        QCOMPARE(page.passwordField(), QString());
        QCOMPARE(page.codeField(), code);
        QCOMPARE(page.history().records().first().code, QStringLiteral("1234567"));
        // Passwords never reach the history.
        QVERIFY(!storedHistory(*app.context).contains(QLatin1String("\"12\"")));
        // A new session starts on the default settings.
        QCOMPARE(page.settingsRecord(entry.id)->toRuntimeMapJson(), ViewerSessionSettings::defaults()->toRuntimeMapJson());
    }

    // Eight tabs are the limit, whatever state their sessions are in: ended
    // sessions keep their tab until it is closed.
    void ninthSessionRefused()
    {
        WorkspaceApp app;
        ViewerPageState page(*app.context);
        for (int i = 0; i < 8; ++i)
            QVERIFY(open(page, codeOf(i)));
        QCOMPARE(page.selectedIndex(), 7);
        // The ninth submit is refused before anything is recorded: its code stays out of the
        // history and the password field keeps its text.
        QVERIFY(!open(page, QStringLiteral("9999999")));
        QCOMPARE(app.lastToast(), std::make_optional(std::pair{QStringLiteral("En fazla 8 eszamanli baglanti."), ToastType::Warning}));
        QCOMPARE(page.sessionCount(), 8);
        QVERIFY(!codesOf(page.history().records()).contains(QStringLiteral("9999999")));
        QCOMPARE(page.passwordField(), QStringLiteral("1234"));
        // Closing any tab frees a slot for the refused code.
        page.removeSession(page.sessions().first().id);
        QVERIFY(open(page, QStringLiteral("9999999")));
    }

    void tabRemoval_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("expected"); // original index of the entry selected afterwards, -1 none
        // The rows show the rule: removing the selected tab selects its right neighbour, or its
        // left one when it was the last tab; removing any other tab keeps the selection.
        QTest::newRow("selected last of three") << 3 << 2 << 2 << 1;
        // Removing a tab to the left of the selection keeps the same entry selected at an index
        // one lower.
        QTest::newRow("left of selected") << 3 << 2 << 0 << 2;
        QTest::newRow("right of selected") << 3 << 0 << 2 << 0;
        QTest::newRow("selected first") << 3 << 0 << 0 << 1;
        QTest::newRow("selected middle") << 3 << 1 << 1 << 2;
        // Removing the only tab leaves no selection, with an empty id and index -1.
        QTest::newRow("only tab") << 1 << 0 << 0 << -1;
    }
    void tabRemoval()
    {
        QFETCH(int, count);
        QFETCH(int, selected);
        QFETCH(int, removed);
        QFETCH(int, expected);
        WorkspaceApp app;
        ViewerPageState page(*app.context);
        for (int i = 0; i < count; ++i)
            QVERIFY(open(page, codeOf(i)));
        const QStringList before = ids(page);
        page.selectTab(selected);
        // A changed setting and an open dialog are set up first so the test can show that removal
        // discards both.
        page.updateSetting(before.at(removed), QStringLiteral("targetFps"), 30);
        page.openSessionSettings(before.at(removed));
        page.removeSession(before.at(removed));
        QCOMPARE(page.sessionCount(), count - 1);
        QVERIFY(!ids(page).contains(before.at(removed)));
        QCOMPARE(page.selectedId(), expected < 0 ? QString() : before.at(expected));
        QCOMPARE(page.selectedIndex(), expected < 0 ? -1 : ids(page).indexOf(before.at(expected)));
        // Its settings record and its open dialog went with it.
        QCOMPARE(page.settingsRecord(before.at(removed))->targetFps(), 60);
        QCOMPARE(page.settingsDialogSessionId(), QString());
        // updateSetting refuses ids that have no tab.
        QVERIFY(!page.updateSetting(before.at(removed), QStringLiteral("targetFps"), 30));

        // An unknown id and an out-of-range tab index are both ignored, and the selection stays as
        // it was.
        page.removeSession(QStringLiteral("unknown"));
        QCOMPARE(page.sessionCount(), count - 1);
        page.selectTab(5);
        QCOMPARE(page.selectedId(), expected < 0 ? QString() : before.at(expected));
    }

    void settingsDialogControls_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("field"); // runtime map key
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("labelKey");
        QTest::addColumn<QString>("label");
        // The frame rate is rounded to the nearest multiple of 5 (42.3 gives 40 and 43.0 gives 45)
        // before it is stored and labelled.
        QTest::newRow("fps rounds down") << "targetFps" << QVariant(42.3) << "targetFps" << QVariant(40) << "targetFpsLabel" << "Hedef FPS (40)";
        QTest::newRow("fps rounds up") << "targetFps" << QVariant(43.0) << "targetFps" << QVariant(45) << "targetFpsLabel" << "Hedef FPS (45)";
        // The scale label shows a percentage, and pointer and wheel labels show two decimals with
        // an "x".
        QTest::newRow("scale") << "resolutionScale" << QVariant(0.7) << "resolutionScale" << QVariant(0.7) << "resolutionScaleLabel" << "Cozunurluk Olcegi (70%)";
        QTest::newRow("pointer speed") << "pointerSpeed" << QVariant(1.3) << "pointerSpeed" << QVariant(1.3) << "pointerSpeedLabel" << "Fare Hiz (1.30x)";
        QTest::newRow("relative") << "relativePointerSensitivity" << QVariant(0.2) << "relativePointerSensitivity" << QVariant(0.2)
                                  << "relativePointerSensitivityLabel" << "Nispi Fare Hassasiyeti (0.20x)";
        QTest::newRow("wheel") << "scrollSensitivity" << QVariant(2.9) << "scrollSensitivity" << QVariant(2.9) << "scrollSensitivityLabel" << "Tekerlek Hassasiyeti (2.90x)";
        // The file size is rounded to whole megabytes, so 130.52 gives 131, and the keep-alive is
        // rounded to whole seconds, so 4.6 gives 5.
        QTest::newRow("file size") << "maxFileSizeMb" << QVariant(130.52) << "maxFileSizeMb" << QVariant(131) << "maxFileSizeMbLabel" << "Maksimum Dosya Boyutu (131 MB)";
        QTest::newRow("keep-alive") << "keepAliveSeconds" << QVariant(4.6) << "keepAliveSeconds" << QVariant(5) << "keepAliveSecondsLabel" << "Keepalive Suresi (5 sn, 0 = kapali)";
        QTest::newRow("keep-alive off") << "keepAliveSeconds" << QVariant(0.0) << "keepAliveSeconds" << QVariant(0) << "keepAliveSecondsValue" << "0 sn";
        // Segment controls pass an index: clipboard index 2 is hostToViewer and audio index 0 is
        // low, and the record stores the wire string.
        QTest::newRow("clipboard") << "clipboardSyncMode" << QVariant(2) << "clipboardSyncMode" << QVariant(QStringLiteral("hostToViewer"))
                                   << "clipboardSyncModeLabel" << "Pano Modu: Host -> Viewer";
        QTest::newRow("audio") << "audioQuality" << QVariant(0) << "audioQuality" << QVariant(QStringLiteral("low")) << "audioQualityLabel" << "Ses Profili: Dusuk";
        // For switches the view key is the setting itself, so the expected text is its boolean
        // read as a string.
        QTest::newRow("fill") << "fitContain" << QVariant(false) << "fitContain" << QVariant(false) << "fitContain" << "false";
        QTest::newRow("switch") << "relativeMouseMode" << QVariant(true) << "relativeMouseMode" << QVariant(true) << "relativeMouseMode" << "true";
    }
    void settingsDialogControls()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QString, field);
        QFETCH(QVariant, stored);
        QFETCH(QString, labelKey);
        QFETCH(QString, label);
        WorkspaceApp app;
        ViewerPageState page(*app.context);
        QVERIFY(open(page, QStringLiteral("1234567")));
        const QString id = page.sessions().first().id;
        const ViewerSessionSettingsPtr before = page.settingsRecord(id);
        // settingsRevision counts stored changes; each accepted update raises it by exactly one.
        const int revision = page.settingsRevision();
        QVERIFY(page.updateSetting(id, key, value));
        const ViewerSessionSettingsPtr after = page.settingsRecord(id);
        QVERIFY(after != before); // a new instance, so the pane re-applies it
        QCOMPARE(page.settingsRevision(), revision + 1);
        // settingsFor wraps the same pointer in a QVariant.
        QCOMPARE(page.settingsFor(id).value<ViewerSessionSettingsPtr>(), after);
        QCOMPARE(after->toRuntimeMap().value(field).toVariant(), stored);
        // Nothing else changed.
        QJsonObject a = before->toRuntimeMap(), b = after->toRuntimeMap();
        a.remove(field);
        b.remove(field);
        QCOMPARE(a, b);
        QCOMPARE(page.settingsView(id).value(labelKey).toString(), label);
        // The title shows the session's code in grouped form.
        QCOMPARE(page.settingsView(id).value(QStringLiteral("title")).toString(), QStringLiteral("Baglanti Ayarlari (1 234 567)"));
    }

    void settingsProfilesAndRefusals()
    {
        WorkspaceApp app;
        ViewerPageState page(*app.context);
        QVERIFY(open(page, QStringLiteral("1234567")));
        const QString id = page.sessions().first().id;
        // The view's profile is recognised from the record's values, so the defaults report
        // balanced.
        QCOMPARE(page.settingsView(id).value(QStringLiteral("profile")).toInt(), int(ConnectionQualityProfile::balanced));
        QVERIFY(page.updateSetting(id, QStringLiteral("autoReconnect"), false));
        // Applying a profile keeps the autoReconnect change made before it.
        QVERIFY(page.updateSetting(id, QStringLiteral("profile"), int(ConnectionQualityProfile::fast)));
        const ViewerSessionSettingsPtr fast = page.settingsRecord(id);
        QCOMPARE(fast->targetFps(), 30);
        QCOMPARE(fast->resolutionScale(), 0.75);
        QCOMPARE(fast->audioQuality(), AudioQualityProfile::low);
        QCOMPARE(fast->autoReconnect(), false);
        QCOMPARE(page.settingsView(id).value(QStringLiteral("profile")).toInt(), int(ConnectionQualityProfile::fast));

        // Segments never become empty; unknown keys and sessions store nothing.
        const int revision = page.settingsRevision();
        // Clipboard index 4 is past the four modes and audio index -1 is before the first; these,
        // a text profile and an unknown key are all refused.
        QVERIFY(!page.updateSetting(id, QStringLiteral("clipboardSyncMode"), 4));
        QVERIFY(!page.updateSetting(id, QStringLiteral("audioQuality"), -1));
        QVERIFY(!page.updateSetting(id, QStringLiteral("profile"), QStringLiteral("x")));
        QVERIFY(!page.updateSetting(id, QStringLiteral("nope"), 1));
        QVERIFY(!page.updateSetting(QStringLiteral("other"), QStringLiteral("targetFps"), 30));
        // Refusals neither raise the revision nor replace the record.
        QCOMPARE(page.settingsRevision(), revision);
        QCOMPARE(page.settingsRecord(id), fast);
    }

    void modalFieldsAndHistoryConnect()
    {
        WorkspaceApp app;
        QVERIFY(app.context->footerVisible());
        auto page = std::make_unique<ViewerPageState>(*app.context);
        // Constructing the page hides the context's footer, and destroying it shows the footer
        // again.
        QVERIFY(!app.context->footerVisible());
        page->setPasswordVisible(true);
        // With no session open, pageShown opens the connection modal and also turns password
        // visibility off.
        page->pageShown();
        QVERIFY(page->connectionModalOpen());
        QVERIFY(!page->passwordVisible());

        // Refused submit from the card: the modal closes, the fields keep their text.
        page->setCodeField(QStringLiteral("1 23"));
        page->setPasswordField(QStringLiteral("9"));
        // Three digits are not a valid code, so the submit is refused, yet the modal still closes.
        page->connectFromCard();
        QVERIFY(!page->connectionModalOpen());
        QCOMPARE(page->codeField(), QStringLiteral("1 23"));

        QVERIFY(open(*page, QStringLiteral("7654321")));
        // Connecting from history fills in the grouped code, clears the password, reopens the
        // modal and warns that a password is needed, because the history keeps no passwords.
        page->connectFromHistory(QStringLiteral("7654321"));
        QCOMPARE(page->codeField(), QStringLiteral("7 654 321"));
        QCOMPARE(page->passwordField(), QString());
        QVERIFY(page->connectionModalOpen());
        QCOMPARE(app.lastToast(), std::make_optional(std::pair{QStringLiteral("Sifre giriniz."), ToastType::Warning}));

        // With a session open the modal does not open by itself.
        page->closeConnectionModal();
        // With a session open, showing the page again leaves the modal closed.
        page->pageShown();
        QVERIFY(!page->connectionModalOpen());

        page->openHelpDialog();
        QVERIFY(page->helpDialogOpen());
        QVERIFY(page->helpText().startsWith(QStringLiteral("Bu sayfadan uzaktaki host cihaza baglanirsiniz.\n\n- Yeni")));

        page.reset();
        QVERIFY(app.context->footerVisible());
    }

    void tabCommandsReachTheBus()
    {
        WorkspaceApp app;
        ViewerPageState page(*app.context);
        QVERIFY(open(page, QStringLiteral("1234567")));
        QList<ViewerSessionCommandEvent> events;
        // Tab commands go out through the context's bus, tagged with the session id.
        connect(&app.context->viewerCommandBus(), &ViewerSessionCommandBus::commandSent, this,
                [&](const ViewerSessionCommandEvent &e) { events << e; });
        const QString id = page.sessions().first().id;
        page.sendFile(id);
        page.toggleRecord(id);
        // Both events have arrived as soon as the calls return, so the bus delivers them
        // synchronously here.
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[0].id, id);
        QCOMPARE(events[0].command, ViewerSessionCommand::sendFile);
        QCOMPARE(events[1].command, ViewerSessionCommand::toggleRecord);
    }

    void detachToWindow()
    {
        WorkspaceApp app;
        ViewerPageState page(*app.context);
        QVERIFY(open(page, QStringLiteral("1234567"), QStringLiteral("4321")));
        QVERIFY(open(page, QStringLiteral("7654321"), QStringLiteral("1111")));
        const QString id = page.sessions().first().id;
        // This change is lost in the move: the session comes back on the default settings.
        page.updateSetting(id, QStringLiteral("targetFps"), 30);

        // With refusal on, createWindow returns an empty id, so detaching fails with an error
        // toast and both tabs stay open.
        app.windows.refuse = true;
        QVERIFY(!page.detachSession(id));
        QCOMPARE(app.lastToast(), std::make_optional(std::pair{QStringLiteral("Ayri pencere acilamadi."), ToastType::Error}));
        QCOMPARE(page.sessionCount(), 2);

        app.windows.refuse = false;
        // A successful detach removes the tab and writes the id, code and password into the new
        // window's argument text, which parseSessionFromArguments reads back.
        QVERIFY(page.detachSession(id));
        QCOMPARE(app.lastToast(), std::make_optional(std::pair{QStringLiteral("Oturum yeni pencereye tasindi."), ToastType::Info}));
        QCOMPARE(page.sessionCount(), 1);
        QCOMPARE(app.windows.created.size(), 1);
        const auto moved = ViewerWindowBridge::parseSessionFromArguments(app.windows.created.first());
        QVERIFY(moved);
        QCOMPARE(moved->id, id);
        QCOMPARE(moved->code, QStringLiteral("1234567"));
        QCOMPARE(moved->password, QStringLiteral("4321"));

        // Back from the window: a silent tab, selected, on the default settings.
        emit app.context->viewerWindowChannel().sessionReturned(*moved);
        // The returned session is appended as the last tab, selected and marked for silent
        // reconnect.
        QCOMPARE(page.sessionCount(), 2);
        const ViewerSessionEntry back = page.sessions().last();
        QCOMPARE(back.id, id);
        QVERIFY(back.silentReconnect);
        QCOMPARE(page.selectedIndex(), 1);
        // The settings record is back to the defaults (60 fps), not the 30 set before detaching.
        QCOMPARE(page.settingsRecord(id)->targetFps(), 60);
        QCOMPARE(app.lastToast(), std::make_optional(std::pair{QStringLiteral("Oturum ana pencereye geri alindi."), ToastType::Info}));

        // Returned again while open: only selected.
        page.selectTab(0);
        // Attaching an id that is already open only selects its tab: no duplicate and no toast.
        const int toasts = app.toasts.size();
        page.attachSessionFromDetachedWindow(*moved);
        QCOMPARE(page.sessionCount(), 2);
        QCOMPARE(page.selectedIndex(), 1);
        QCOMPARE(app.toasts.size(), toasts);
    }

    void returnedSessionCarriesItsToken()
    {
        WorkspaceApp app;
        ViewerPageState page(*app.context);
        // The fields are id, code, password and resume token, in that order.
        page.attachSessionFromDetachedWindow({QStringLiteral("e1"), QStringLiteral("1234567"), QStringLiteral("12"),
                                              QStringLiteral("resume-1")});
        QCOMPARE(page.sessions().first().resumeToken, QStringLiteral("resume-1"));
        // Without a pane to ask, the move takes the token the entry came with.
        QVERIFY(page.detachSession(QStringLiteral("e1")));
        // Without a pane to ask, the entry's own token goes into the window arguments.
        QCOMPARE(ViewerWindowBridge::parseSessionFromArguments(app.windows.created.first())->resumeToken,
                 QStringLiteral("resume-1"));
        // Incomplete sessions are ignored.
        page.attachSessionFromDetachedWindow({QStringLiteral("e2"), QStringLiteral("1234567"), QString(), {}});
        // An empty password makes the session incomplete, so it is dropped; the count is 0 because
        // e1 was detached above.
        QCOMPARE(page.sessionCount(), 0);
    }

    void returnWhenFullOrGone()
    {
        WorkspaceApp app;
        auto page = std::make_unique<ViewerPageState>(*app.context);
        for (int i = 0; i < 8; ++i)
            QVERIFY(open(*page, codeOf(i)));
        ViewerWindowChannel &channel = app.context->viewerWindowChannel();
        const ViewerDetachedSession session{QStringLiteral("far"), QStringLiteral("1234567"), QStringLiteral("12"), {}};
        // With eight tabs open, a returned session is refused with a warning and the count stays
        // at 8.
        emit channel.sessionReturned(session);
        QCOMPARE(page->sessionCount(), 8);
        QCOMPARE(app.lastToast(),
                 std::make_optional(std::pair{QStringLiteral("Maksimum oturum acik. Ayrilan pencere geri alinamadi."), ToastType::Warning}));

        // A workspace that is no longer shown takes nothing.
        page->dispose();
        // dispose closes all sessions and shows the footer again.
        QVERIFY(app.context->footerVisible());
        QCOMPARE(page->sessionCount(), 0);
        const int toasts = app.toasts.size();
        emit channel.sessionReturned(session);
        page->attachSessionFromDetachedWindow(session);
        QCOMPARE(page->sessionCount(), 0);
        // After dispose, the channel signal and a direct attach add nothing and show no toast.
        QCOMPARE(app.toasts.size(), toasts);
        // A new submit is refused too.
        QVERIFY(!open(*page, QStringLiteral("1234567")));
    }
};

QTEST_MAIN(TestWorkspaceState)
#include "tst_workspace_state.moc"
