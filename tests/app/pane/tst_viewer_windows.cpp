// Real runner windows: a detached viewer window shows its session under its own
// title and gives it back to the main window whichever way it is left; the
// screen picker shows live thumbnails of the Xvfb screen.
#include "../support/TestSupport.h"
#include "QuickTestSupport.h"

#include "Features/Remote/Presentation/Host/DesktopScreenSelectDialogState.h"
#include "Features/Remote/Presentation/Host/ScreenThumbnailProvider.h"
#include "Features/Remote/Presentation/Windows/DetachedViewerWindowPageState.h"
#include "Features/Remote/Presentation/Windows/ViewerWindowChannel.h"
#include "platform/PreferencesStore.h"
#include "runner/RunnerWindow.h"
#include "runner/WindowRegistry.h"
#include "webrtc/DesktopCapturer.h"

#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <thread>

using namespace zuno;
using namespace zuno::test;

// Every slot shares one temporary directory and one stub server for the life of the test object,
// so each data row that needs settings writes its own file inside that directory.
class TestViewerWindows : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Answers every request with an empty object: the pane's validation fails,
    // which is all the window tests need of a service.
    StubHttpServer m_server;

private slots:
    // Only a seven-character, all-digit code is grouped 1-3-3, so "1234567" becomes "1 234 567".
    // Six digits, a letter inside, or a code that is already spaced all come back unchanged, so
    // formatting an already formatted code is harmless.
    void formatsCodes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("formatted");
        QTest::newRow("seven digits") << QStringLiteral("1234567") << QStringLiteral("1 234 567");
        QTest::newRow("six digits") << QStringLiteral("123456") << QStringLiteral("123456");
        QTest::newRow("letters") << QStringLiteral("12a4567") << QStringLiteral("12a4567");
        QTest::newRow("already grouped") << QStringLiteral("1 234 567") << QStringLiteral("1 234 567");
    }
    // The static formatter is called directly, without any window, once for each row above.
    void formatsCodes()
    {
        QFETCH(QString, code);
        QFETCH(QString, formatted);
        QCOMPARE(DetachedViewerWindowPageState::formatHostCode(code), formatted);
    }

    // Every way out of a detached window hands its session back to the main
    // window exactly once, with the token it carried, and the window goes away.
    void detachedWindowGivesTheSessionBack_data()
    {
        // Each row names the objectName of the button to press on the detached page. The empty row
        // stands for closing the native window itself without pressing anything.
        QTest::addColumn<QString>("way");
        QTest::newRow("Baglantiyi kes") << QStringLiteral("detached_disconnect");
        QTest::newRow("Ana pencereye geri al") << QStringLiteral("detached_returnSession");
        QTest::newRow("Sekmeyi Kapat") << QStringLiteral("closeTabButton");
        QTest::newRow("window closed") << QString();
    }
    void detachedWindowGivesTheSessionBack()
    {
        QFETCH(QString, way);
        // The file is named after the data tag, so "window closed" gives "windows-window
        // closed.ini". This keeps a row's registry from reading preferences written by an earlier
        // row.
        const QString prefs = m_dir.filePath(QStringLiteral("windows-%1.ini").arg(QString::fromLatin1(QTest::currentDataTag())));
        // The base URL sends the new windows to the stub server, whose empty answers make the
        // pane's validation fail quickly.
        platform::PreferencesStore(prefs).setString(QStringLiteral("zuno_api_base_url"), m_server.baseUrl());
        runner::WindowRegistry registry;
        registry.preferencesPath = prefs;
        // This window acts as the main one: its channel gets the main-window handler below, so
        // sessionReturned fires on it.
        runner::RunnerWindow *main = registry.createWindow({}, {});
        QTRY_VERIFY(main->view()->rootObject());
        ViewerWindowChannel &channel = main->app()->viewerWindowChannel();
        channel.ensureMainWindowHandler();
        // The spy is attached before the detached window opens, so the return cannot be missed.
        QSignalSpy returned(&channel, &ViewerWindowChannel::sessionReturned);

        // The entry id "e7", the code "1234567" and the resume token "resume-abc" reappear on the
        // pane and in the title. The whole value must come back equal through sessionReturned.
        const ViewerDetachedSession session{QStringLiteral("e7"), QStringLiteral("1234567"), QStringLiteral("4321"),
                                            QStringLiteral("resume-abc")};
        QVERIFY(channel.openDetachedWindow(session));
        // Opening adds a second runner window to the same registry, and back() is taken as the new
        // one.
        QCOMPARE(registry.windows().size(), size_t(2));
        runner::RunnerWindow *detached = registry.windows().back().get();
        QTRY_VERIFY(detached->view()->rootObject());
        // The title carries the code as formatHostCode groups it, after an em dash.
        QTRY_COMPARE(detached->view()->title(), QStringLiteral("Zuno Viewer \u2014 1 234 567"));

        QQuickItem *root = detached->view()->rootObject();
        QQuickItem *page = findItem(root, QStringLiteral("detached-e7"));
        QVERIFY(page);
        QCOMPARE(findItem(page, QStringLiteral("detachedHeader"))->height(), 38.0);
        QCOMPARE(findItem(page, QStringLiteral("detachedTitle"))->property("text").toString(),
                 QStringLiteral("Viewer 1 234 567"));
        QQuickItem *pane = findItem(page, QStringLiteral("viewerSessionPane"));
        QVERIFY(pane);
        QCOMPARE(pane->property("sessionId").toString(), QStringLiteral("e7"));
        // The carried token puts the pane in silent-reconnect mode, so no approval screen comes
        // before the session.
        QCOMPARE(pane->property("silentReconnect").toBool(), true);
        QCOMPARE(pane->property("resumeToken").toString(), QStringLiteral("resume-abc"));
        QVERIFY(pane->property("paneState").value<QObject *>());
        for (const char *button : {"detached_sendFile", "detached_toggleRecord", "detached_returnSession",
                                   "detached_disconnect"})
            QVERIFY2(findItem(page, QLatin1String(button)), button);

        // The empty row closes the view directly, the same path as the window's own close button.
        if (way.isEmpty()) {
            detached->view()->close();
        } else {
            // The close-tab button only exists on the ended screen. That screen appears after the
            // stub's empty answer fails validation, hence the long wait.
            if (way == QLatin1String("closeTabButton"))
                QTRY_VERIFY_WITH_TIMEOUT(findItem(pane, QStringLiteral("endedScreen"))->isVisible(), 20000);
            QQuickItem *button = findItem(page, way);
            QVERIFY(button);
            clickItem(button);
            // A second press while the first return is under way gives nothing more.
            if (registry.windows().size() == 2 && way != QLatin1String("closeTabButton"))
                clickItem(button);
        }
        // The registry dropping back to one window shows the detached window was destroyed,
        // whichever way was taken.
        QTRY_COMPARE(registry.windows().size(), size_t(1));
        QTRY_COMPARE(returned.size(), 1);
        // A short pause after the first signal gives any duplicate return time to arrive before
        // the count is checked again.
        QTest::qWait(100);
        QCOMPARE(returned.size(), 1);
        // The returned session must equal the opened one, resume token included.
        QCOMPARE(returned.at(0).at(0).value<ViewerDetachedSession>(), session);
    }

    // The picker's tiles show the Xvfb screen through the window's image
    // provider, and follow the screen while the dialog is open.
    void pickerShowsLiveThumbnails()
    {
        // A real capturer on the test display feeds the picker, so the thumbnails are true screen
        // pictures.
        webrtc::DesktopCapturer capturer;
        bool closed = false;
        // The callback only records that the picker asked to close; cancel() at the end must
        // trigger it.
        DesktopScreenSelectDialogState picker(&capturer, [&closed](const auto &) { closed = true; });

        // A small wrapper QML file is written to disk so the dialog loads from its resource import
        // while the picker is set from C++ afterwards.
        QFile qml(m_dir.filePath(QStringLiteral("picker.qml")));
        QVERIFY(qml.open(QIODevice::WriteOnly));
        // The black root fills part of the captured screen. Turning it white later changes the
        // screen content and forces a new thumbnail.
        qml.write("import QtQuick\n"
                  "import \"qrc:/Zuno/Features/Remote/Presentation/Host\"\n"
                  "Rectangle {\n"
                  "    id: box\n"
                  "    color: \"black\"\n"
                  "    property QtObject picker: null\n"
                  "    ScreenPickerDialog { picker: box.picker }\n"
                  "}\n");
        qml.close();
        QQuickView view;
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(1000, 760);
        view.setSource(QUrl::fromLocalFile(qml.fileName()));
        QVERIFY2(view.status() == QQuickView::Ready, qPrintable(view.errors().value(0).toString()));
        // The root was created with picker null, so the picker is set only after loading
        // succeeded.
        view.rootObject()->setProperty("picker", QVariant::fromValue<QObject *>(&picker));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        // Sources arrive asynchronously; loading must end with at least one screen listed.
        QTRY_VERIFY_WITH_TIMEOUT(!picker.loading() && !picker.visibleSources().isEmpty(), 20000);
        const webrtc::DesktopCaptureSource screen = picker.visibleSources().first();
        QVERIFY(!screen.thumbnail.isNull());
        auto thumbnail = [&]() -> QQuickItem * {
            // The tile is looked up afresh on each call rather than cached, so every retry sees
            // whatever tile exists at that moment.
            QQuickItem *tile = findItem(view.contentItem(), QStringLiteral("sourceTile_") + screen.id);
            return tile ? findItem(tile, QStringLiteral("thumbnail")) : nullptr;
        };
        // Status 1 is Image.Ready in QtQuick, meaning the provider delivered a picture.
        QTRY_VERIFY_WITH_TIMEOUT(thumbnail() && thumbnail()->property("status").toInt() == 1, 20000);
        const QUrl first = thumbnail()->property("source").toUrl();
        QCOMPARE(first.scheme(), QStringLiteral("image"));
        QCOMPARE(first.host(), ScreenThumbnailProvider::kProviderId);

        // The provider itself: the picture of the screen at the screen's aspect,
        // and scaled into a requested box with that aspect kept.
        auto *provider = dynamic_cast<ScreenThumbnailProvider *>(
            view.engine()->imageProvider(ScreenThumbnailProvider::kProviderId));
        QVERIFY(provider);
        // mid(1) drops the leading slash of the URL path.
        const QString id = first.path().mid(1);
        QSize size;
        // An empty requested size asks for the full picture, and size reports its dimensions.
        const QImage image = provider->requestImage(id, &size, {});
        QVERIFY(!image.isNull());
        QCOMPARE(size, image.size());
        const QSize screenSize = view.screen()->geometry().size();
        // The 0.02 tolerance on the width-to-height ratio absorbs rounding of whole-pixel sizes.
        QVERIFY(qAbs(double(image.width()) / image.height() - double(screenSize.width()) / screenSize.height()) < 0.02);
        // Inside a 160 by 160 box, a wider-than-tall screen keeps its aspect, so the width fills
        // 160 and the height shrinks. A 16:9 screen, for example, gives about 160 by 90.
        const QImage boxed = provider->requestImage(id, &size, QSize(160, 160));
        QCOMPARE(boxed.width(), 160);
        QVERIFY(qAbs(double(boxed.width()) / boxed.height() - double(screenSize.width()) / screenSize.height()) < 0.02);
        // An id with an unknown leading part gives a null image instead of some other picture.
        QVERIFY(provider->requestImage(QStringLiteral("999/") + screen.id, &size, {}).isNull());
        // An image loader thread gets the same picture from the provider's copy.
        QImage fromLoader;
        // The call runs on a plain std::thread, as off-GUI-thread image loading would, and passes
        // a null size pointer, which the provider must accept.
        std::thread loader([&] { fromLoader = provider->requestImage(id, nullptr, {}); });
        loader.join();
        QCOMPARE(fromLoader, image);

        // The screen changes under the open dialog: a new picture follows.
        view.rootObject()->setProperty("color", QColor(Qt::white));
        // The new picture comes under a different source URL than the first, and it must load
        // fully too.
        QTRY_VERIFY_WITH_TIMEOUT(thumbnail() && thumbnail()->property("source").toUrl() != first
                                     && thumbnail()->property("status").toInt() == 1,
                                 20000);

        // Cancelling must close through the callback and stop the periodic thumbnail refresh.
        picker.cancel();
        QVERIFY(closed);
        QVERIFY(!picker.refreshRunning());
    }
};

QTEST_MAIN(TestViewerWindows)
#include "tst_viewer_windows.moc"
