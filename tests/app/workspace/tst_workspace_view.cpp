// The viewer workspace's QML: the settings dialog over a real controller, and
// the page inside the real main window (against the development service).
#include "WorkspaceTestSupport.h"
#include "../support/QmlLookup.h"
#include "../support/MainWindowFixture.h"

#include "Features/Remote/Presentation/Viewer/ViewerPageState.h"
#include "runner/RunnerWindow.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>

using namespace zuno;
using namespace zuno::test;

namespace {

// Reads one property of the object with the given objectName as a string. A missing object yields
// a "<missing name>" text instead of a null dereference, so a failing QCOMPARE names what it could
// not find.
QString textOf(QObject *root, const QString &name, const char *property = "text")
{
    QObject *o = findByName(root, name);
    return o ? o->property(property).toString() : QStringLiteral("<missing %1>").arg(name);
}

// A popup's visible controls live under its contentItem, so lookups inside a dialog start from
// here. A null popup gives null.
QObject *contentOf(QObject *popup)
{
    return popup ? popup->property("contentItem").value<QObject *>() : nullptr;
}

// QTest has no keyClicks for windows in this Qt.
void typeText(QWindow *window, const char *text)
{
    // Sends one key click per character until the terminating zero, so an empty string sends
    // nothing. Each character reaches whichever item has active focus, so the caller must give
    // focus to the field first.
    for (const char *c = text; *c; ++c)
        QTest::keyClick(window, *c);
}

// Scrolls the enclosing Flickable so that the item is in view.
void scrollTo(QQuickItem *item)
{
    // Walks up from the item's parent and stops at the first Flickable ancestor. If there is none,
    // nothing is scrolled and the item keeps its position.
    for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        if (p->inherits("QQuickFlickable")) {
            QQuickItem *content = p->property("contentItem").value<QQuickItem *>();
            // The item's offset inside the Flickable's contentItem, which is the coordinate space
            // that contentY moves.
            const double y = item->mapToItem(content, QPointF(0, 0)).y();
            // The farthest the view can scroll. When the content is shorter than the view this is
            // 0, so the view cannot be scrolled.
            const double maxY = std::max(0.0, p->property("contentHeight").toDouble() - p->height());
            // Places the item a third of the way down the view. For example, with a height of 900,
            // an item at 1200 and a contentHeight of 2000: 1200 − 300 = 900, which lies within
            // 0..1100, so contentY becomes 900.
            p->setProperty("contentY", std::clamp(y - p->height() / 3, 0.0, maxY));
            return;
        }
    }
}

// Clicks the object at a fraction of its size. fx 0.15 hits 15% of the way across, for example
// near the low end of a slider track. It scrolls first and maps to the scene afterwards, because
// scrolling changes the item's scene position. A non-item object fails the QVERIFY and returns
// before any click is sent.
void click(QQuickWindow *window, QObject *object, double fx = 0.5, double fy = 0.5)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    QVERIFY(item);
    scrollTo(item);
    const QPointF p = item->mapToScene(QPointF(item->width() * fx, item->height() * fy));
    QTest::mouseClick(window, Qt::LeftButton, {}, p.toPoint());
}

} // namespace

// Each private slot runs as a separate test. initTestCase runs once before the others.
class TestWorkspaceView : public QObject {
    Q_OBJECT
private slots:
    // The style has to be set before any QML engine creates controls, or the Controls fall back to
    // another style.
    void initTestCase()
    {
        // The style the runner uses.
        QQuickStyle::setStyle(QStringLiteral("Material"));
    }

    // Each control of the dialog stores a new record at once, rounded as the
    // dialog rounds it, and the dialog shows it.
    void settingsDialogStoresEachChange()
    {
        // Creates a real session through the page state, so the dialog has a stored settings
        // record to edit. The code is 1234567 and the password is 12.
        WorkspaceApp app;
        ViewerPageState page(*app.context);
        page.setCodeField(QStringLiteral("1234567"));
        page.setPasswordField(QStringLiteral("12"));
        QVERIFY(page.submitNewConnection());
        const QString id = page.sessions().first().id;

        QQmlEngine engine;
        QQmlComponent component(&engine);
        // An inline host window built around the real dialog from the resource tree. Its required
        // properties are supplied only at creation, by createWithInitialProperties below.
        component.setData(QByteArrayLiteral(
                              "import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Controls.Material\n"
                              "import \"qrc:/Zuno/Features/Remote/Presentation/Viewer\"\n"
                              "ApplicationWindow {\n"
                              "  id: win\n  Material.theme: Material.Dark\n  required property QtObject pageState\n  required property string sessionId\n"
                              "  property alias dialog: d\n  width: 640; height: 1000; visible: true\n"
                              "  ViewerSessionSettingsDialog { id: d; pageState: win.pageState; sessionId: win.sessionId }\n"
                              "}\n"),
                          QUrl(QStringLiteral("qrc:/workspace-test/Host.qml")));
        // The unique_ptr owns the window and deletes it when the test function ends, before the
        // engine is destroyed.
        std::unique_ptr<QObject> root(component.createWithInitialProperties(
            {{QStringLiteral("pageState"), QVariant::fromValue<QObject *>(&page)}, {QStringLiteral("sessionId"), id}}));
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The alias in the host QML exposes the dialog, so C++ can reach it without a name lookup.
        QObject *dialog = root->property("dialog").value<QObject *>();
        QMetaObject::invokeMethod(dialog, "open");
        // Opening may be animated, so the check retries until "opened" turns true.
        QTRY_VERIFY(dialog->property("opened").toBool());
        QObject *content = contentOf(dialog);
        // The title shows the session code grouped as 1 234 567. The initial labels show the
        // defaults: 60 FPS, 100% scale and two-way clipboard.
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("Baglanti Ayarlari (1 234 567)"));
        QCOMPARE(textOf(content, QStringLiteral("targetFpsLabel")), QStringLiteral("Hedef FPS (60)"));
        QCOMPARE(textOf(content, QStringLiteral("resolutionScaleValue")), QStringLiteral("100%"));
        QCOMPARE(textOf(content, QStringLiteral("clipboardSyncModeLabel")), QStringLiteral("Pano Modu: Cift Yon"));

        // "Hedef FPS" moved to 42.3: stored as 40.
        QObject *fps = findByName(content, QStringLiteral("targetFpsSlider"));
        QVERIFY(fps);
        // Records are compared by pointer. A change must replace the stored record with a new one,
        // not edit the existing one, so the != check below proves a store happened.
        ViewerSessionSettingsPtr before = page.settingsRecord(id);
        fps->setProperty("value", 42.3);
        // Setting the value and then emitting "moved" imitates a user drag without the pointer.
        // 42.3 ends up stored as 40, and both the label and the value text follow the stored
        // value.
        QMetaObject::invokeMethod(fps, "moved");
        QCOMPARE(page.settingsRecord(id)->targetFps(), 40);
        QVERIFY(page.settingsRecord(id) != before);
        QCOMPARE(textOf(content, QStringLiteral("targetFpsLabel")), QStringLiteral("Hedef FPS (40)"));
        QCOMPARE(textOf(content, QStringLiteral("targetFpsValue")), QStringLiteral("40"));

        // With the pointer: a press on the track stores a step of five.
        before = page.settingsRecord(id);
        // A press at 15% of the track. The exact value depends on the slider's geometry, so only
        // the invariants are asserted: a multiple of five, at least 15 and below the previous 40.
        click(window, fps, 0.15);
        QTRY_VERIFY(page.settingsRecord(id) != before);
        const int stored = page.settingsRecord(id)->targetFps();
        QVERIFY2(stored % 5 == 0 && stored >= 15 && stored < 40, qPrintable(QString::number(stored)));
        QCOMPARE(textOf(content, QStringLiteral("targetFpsLabel")), QStringLiteral("Hedef FPS (%1)").arg(stored));

        // A segment and a switch.
        click(window, findByName(content, QStringLiteral("clipboardSyncMode_2")));
        QTRY_COMPARE(page.settingsRecord(id)->clipboardSyncMode(), ClipboardSyncMode::hostToViewer);
        QCOMPARE(textOf(content, QStringLiteral("clipboardSyncModeLabel")), QStringLiteral("Pano Modu: Host -> Viewer"));
        before = page.settingsRecord(id);
        // Clicking the segment that is already selected must not store anything, so the record
        // pointer stays identical.
        click(window, findByName(content, QStringLiteral("clipboardSyncMode_2"))); // already chosen: nothing
        QCOMPARE(page.settingsRecord(id), before);
        // The adaptive-quality switch starts on, and one click stores it as off. The clipboard
        // mode from the earlier record is kept in the new one.
        click(window, findByName(content, QStringLiteral("adaptiveQualitySwitch")));
        QTRY_VERIFY(!page.settingsRecord(id)->adaptiveQuality());
        QCOMPARE(page.settingsRecord(id)->clipboardSyncMode(), ClipboardSyncMode::hostToViewer);
    }

    // The workspace in the main window: texts, the modal with its code field,
    // a tab for a new session, and the footer coming back on leaving.
    void pageInMainWindow()
    {
        // The fixture needs the development service binary. Without it the test is skipped, not
        // failed.
        MainWindowFixture fixture;
        if (!fixture.ready())
            QSKIP("zuno-service is not built in this tree");
        QObject *root = fixture.start();
        QVERIFY(root);
        runner::RunnerWindow &window = *fixture.window;
        QVERIFY(QTest::qWaitForWindowExposed(window.view()));
        // The window has to be active for the key clicks later on to reach the focused text
        // fields.
        window.view()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window.view()));
        QVERIFY(window.app()->footerVisible());

        // Runs in the root QML context, so "stack" and "root.app" resolve exactly as they do in
        // the main window's own QML.
        QQmlExpression push(qmlContext(root), root,
                            QStringLiteral("stack.push(\"qrc:/Zuno/Features/Remote/Presentation/Pages/ViewerPage.qml\", { app: root.app })"));
        push.evaluate();
        QVERIFY2(!push.hasError(), qPrintable(push.error().toString()));
        // The push completes asynchronously, so the test waits until the page exists before
        // reading its state object.
        QTRY_VERIFY(findByName(root, QStringLiteral("viewerPage")));
        QObject *viewer = findByName(root, QStringLiteral("viewerPage"));
        auto *state = qobject_cast<ViewerPageState *>(viewer->property("pageState").value<QObject *>());
        QVERIFY(state);
        // Pushing the viewer page hides the main window's footer. Popping it restores the footer
        // at the end.
        QVERIFY(!window.app()->footerVisible());
        // Pointer positions hold once the push transition has ended.
        QTRY_VERIFY(!findByName(root, QStringLiteral("pageStack"))->property("busy").toBool());

        QCOMPARE(textOf(viewer, QStringLiteral("viewerTitle")), QStringLiteral("Viewer Paneli"));
        QCOMPARE(textOf(viewer, QStringLiteral("newConnectionButton"), "tip"), QStringLiteral("Yeni Baglanti"));
        QCOMPARE(textOf(viewer, QStringLiteral("helpButton"), "tip"), QStringLiteral("Yardim"));
        QCOMPARE(textOf(viewer, QStringLiteral("historyTitle")), QStringLiteral("Baglanti Kayitlari"));
        QCOMPARE(textOf(viewer, QStringLiteral("historyCount")), QStringLiteral("0 kayit"));
        QCOMPARE(textOf(viewer, QStringLiteral("historySearch"), "placeholderText"), QStringLiteral("Kayitli istemci ara..."));
        QCOMPARE(textOf(viewer, QStringLiteral("historyEmptyText")), QStringLiteral("Henuz baglanti gecmisi yok"));
        // The three ad slots only need to exist by name.
        for (const char *ad : {"ad_viewer_top", "ad_viewer_middle", "ad_viewer_bottom"})
            QVERIFY2(findByName(viewer, QLatin1String(ad)), ad);

        // The modal opens by itself; typing goes through the code formatter.
        QObject *modal = findByName(viewer, QStringLiteral("connectionDialog"));
        QVERIFY(modal);
        // With no sessions open, the connection modal opens on its own once the page is shown.
        QTRY_VERIFY(modal->property("opened").toBool());
        QCOMPARE(modal->property("title").toString(), QStringLiteral("Yeni Baglanti"));
        QObject *card = contentOf(modal);
        QCOMPARE(textOf(card, QStringLiteral("connectionHeading")), QStringLiteral("Coklu Uzak Baglanti"));
        QCOMPARE(textOf(card, QStringLiteral("connectionHint")), QStringLiteral("Her baglanti ayri sekmede. Ayni anda en fazla 8 oturum."));
        QCOMPARE(textOf(card, QStringLiteral("codeField"), "placeholderText"), QStringLiteral("1 234 567"));
        QCOMPARE(textOf(card, QStringLiteral("passwordField"), "placeholderText"), QStringLiteral("0000"));
        QTRY_VERIFY(findByName(card, QStringLiteral("codeField"))->property("activeFocus").toBool());
        // "x" is dropped as a non-digit, digits beyond the seventh are dropped, and the rest is
        // grouped as 1 234 567. The page state holds the same formatted text.
        typeText(window.view(), "1x2345678901");
        QCOMPARE(textOf(card, QStringLiteral("codeField")), QStringLiteral("1 234 567"));
        QCOMPARE(state->codeField(), QStringLiteral("1 234 567"));
        // Return in the code field moves focus to the password field and does not connect.
        QTest::keyClick(window.view(), Qt::Key_Return); // on to the password
        QTRY_VERIFY(findByName(card, QStringLiteral("passwordField"))->property("activeFocus").toBool());
        typeText(window.view(), "123456");
        // Only four password digits are kept: 123456 becomes 1234.
        QCOMPARE(textOf(card, QStringLiteral("passwordField")), QStringLiteral("1234"));
        QTest::keyClick(window.view(), Qt::Key_Return); // connects

        // Return in the password field connects. One session opens, the modal hides and the
        // session keeps the password 1234.
        QTRY_COMPARE(state->sessionCount(), 1);
        QTRY_VERIFY(!modal->property("visible").toBool());
        QCOMPARE(state->sessions().first().password, QStringLiteral("1234"));
        QTRY_COMPARE(textOf(viewer, QStringLiteral("tabCode")), QStringLiteral("1 234 567"));
        // An open tab hides the landing view with its history.
        QVERIFY(!findByName(viewer, QStringLiteral("viewerLanding"))->property("visible").toBool());
        QCOMPARE(textOf(viewer, QStringLiteral("tabDetach"), "tip"), QStringLiteral("Ayri Pencereye Tas"));
        QCOMPARE(textOf(viewer, QStringLiteral("tabSettings"), "tip"), QStringLiteral("Ayarlar"));
        // The password field is cleared after connecting, so it is empty if the modal opens again.
        QCOMPARE(findByName(card, QStringLiteral("passwordField"))->property("text").toString(), QString());

        // The help dialog.
        // (The button, not the pointer: a toast may float over the corner.)
        QMetaObject::invokeMethod(findByName(viewer, QStringLiteral("helpButton")), "clicked");
        QObject *help = findByName(viewer, QStringLiteral("helpDialog"));
        QTRY_VERIFY(help->property("opened").toBool());
        QCOMPARE(help->property("title").toString(), QStringLiteral("Viewer sayfasi yardimi"));
        // The dialog's content text is the page state's static help text.
        QCOMPARE(contentOf(help)->property("text").toString(), ViewerPageState::helpText());
        // Closes the dialog through the page state, which the dialog's visibility follows.
        state->closeHelpDialog();
        QTRY_VERIFY(!help->property("visible").toBool());

        // Closing the tab brings back the history, now with the record.
        click(window.view(), findByName(viewer, QStringLiteral("tabClose")));
        QTRY_COMPARE(state->sessionCount(), 0);
        QTRY_VERIFY(findByName(viewer, QStringLiteral("viewerLanding"))->property("visible").toBool());
        QCOMPARE(textOf(viewer, QStringLiteral("historyCount")), QStringLiteral("1 kayit"));
        QTRY_COMPARE(textOf(viewer, QStringLiteral("cardCode")), QStringLiteral("1 234 567"));

        // Popping the page brings the footer back and destroys the viewer page.
        QQmlExpression pop(qmlContext(root), root, QStringLiteral("stack.pop()"));
        pop.evaluate();
        QTRY_VERIFY(window.app()->footerVisible());
        QTRY_VERIFY(!findByName(root, QStringLiteral("viewerPage")));
    }
};

// QTEST_MAIN supplies main(). The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestWorkspaceView)
#include "tst_workspace_view.moc"
