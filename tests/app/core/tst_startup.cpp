/*
 * Starts whole application windows and checks their setup, the startup failure path, and detached
 * viewer windows. RunnerWindow and WindowRegistry build windows from command-line arguments plus a
 * window argument. Each window gets a preference file whose API base override points at m_server,
 * so startup requests reach that stub. Other tests run MainEntry::bootstrap with a preference path
 * that is a directory, check ServiceLocator's lazy and factory registrations, and feed
 * detached-window argument JSON to both ViewerWindowBridge and MainEntry.
 */
#include "../support/TestSupport.h"

#include "Core/Di/ServiceLocator.h"
#include "Core/Network/HttpClient.h"
#include "Features/Remote/Presentation/Windows/ViewerWindowBridge.h"
#include "main/MainEntry.h"
#include "platform/QuickWindowController.h"
#include "runner/GeneratedPluginRegistrant.h"
#include "runner/RunnerWindow.h"
#include "runner/WindowRegistry.h"
#include "Features/Remote/Presentation/Windows/ViewerWindowChannel.h"

#include <QSignalSpy>

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

using namespace zuno;
using namespace zuno::test;

class TestStartup : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // One stub server is shared by every test slot in this class.
    StubHttpServer m_server;

    // Writes the override under the literal key "zuno_api_base_url" into a fresh file and returns
    // its path for a window to use.
    QString prefsWithOverride(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        platform::PreferencesStore prefs(path);
        prefs.setString(QStringLiteral("zuno_api_base_url"), m_server.baseUrl());
        return path;
    }

private slots:
    void windows_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("windowArgument");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("minimum");
        // Builds the argument for a detached window from id "e1", code "1234567", password "9876"
        // and an empty fourth field.
        const QString session = ViewerWindowBridge::buildWindowArguments({QStringLiteral("e1"), QStringLiteral("1234567"), QStringLiteral("9876"), {}});
        // With no arguments, the main window is 1280x720 with a minimum of 800x600. With
        // multi_window and a valid session, a viewer window is 1280x800 with a minimum of
        // 1024x640, and its title groups the code as "1 234 567". An argument of another type
        // falls back to the main window.
        QTest::newRow("main") << QStringList() << QString() << QStringLiteral("Zuno Desktop") << QSize(1280, 720) << QSize(800, 600);
        QTest::newRow("detached") << QStringList{QStringLiteral("multi_window")} << session << QStringLiteral("Zuno Viewer \u2014 1 234 567")
                                  << QSize(1280, 800) << QSize(1024, 640);
        QTest::newRow("multi_window with bad argument")
            << QStringList{QStringLiteral("multi_window")} << QStringLiteral(R"({"type":"other"})")
            << QStringLiteral("Zuno Desktop") << QSize(1280, 720) << QSize(800, 600);
    }
    void windows()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, windowArgument);
        QFETCH(QString, title);
        QFETCH(QSize, size);
        QFETCH(QSize, minimum);
        runner::RunnerWindow window(QStringLiteral("7"), arguments, windowArgument);
        // The data tag names the file, so each row starts from its own preferences.
        window.preferencesPath = prefsWithOverride(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".ini"));
        window.start();
        QTRY_VERIFY(window.view()->rootObject() != nullptr);
        QTRY_VERIFY(window.view()->isVisible());
        // A detached window opens as "Zuno Viewer"; its page then names the session.
        QTRY_COMPARE(window.view()->title(), title);
        QCOMPARE(window.view()->size(), size);
        QCOMPARE(window.view()->minimumSize(), minimum);
        QVERIFY(window.view()->flags() & Qt::FramelessWindowHint);
        QObject *state = window.view()->rootObject()->property("appState").value<QObject *>();
        QVERIFY(state);
        QCOMPARE(state->property("detached").toBool(), title.startsWith(QLatin1String("Zuno Viewer")));
        // Dark mode is on in every row.
        QCOMPARE(state->property("darkMode").toBool(), true);
        // Every window gets the same plugin set, the input injector last.
        QStringList expected = runner::GeneratedPluginRegistrant::pluginOrder();
        expected << QStringLiteral("InputInjectorPlugin");
        QCOMPARE(window.registeredPlugins(), expected);
    }

    // A broken preference store ends on the error screen, after a report.
    void failingPreferencesShowErrorScreen()
    {
        StubHttpServer reports;
        // A directory named "dir.ini" sits where the preference file should be, which makes the
        // preference store fail.
        QDir(m_dir.path()).mkpath(QStringLiteral("dir.ini"));
        QQuickView view;
        platform::QuickWindowController controller(&view);
        AppEnvironment env;
        env.view = &view;
        env.window = &controller;
        env.preferencesPath = m_dir.filePath(QStringLiteral("dir.ini"));
        env.secureStore = std::make_shared<MemorySecureStore>();
        // The build-time base points at the reports server, so the failure report is sent there.
        env.buildTimeBaseUrl = reports.baseUrl();
        AppContext context(env);
        bool done = false;
        // bootstrap still calls back when startup fails, after showing the error screen.
        MainEntry::bootstrap(context, [&] { done = true; });
        QTRY_VERIFY(done);
        QVERIFY(view.rootObject());
        QVERIFY(!view.rootObject()->property("message").toString().isEmpty());
        auto *title = view.rootObject()->findChild<QObject *>(QStringLiteral("errorTitle"));
        QVERIFY(title);
        QCOMPARE(title->property("text").toString(), QStringLiteral("Zuno baslatilamadi"));
        // Exactly one report is sent. Its message starts with "Bootstrap failed: " and its
        // contextJson names the stage "main-bootstrap".
        QCOMPARE(reports.requests.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(reports.requests[0].body).object();
        QVERIFY(body.value(QStringLiteral("message")).toString().startsWith(QStringLiteral("Bootstrap failed: ")));
        QVERIFY(body.value(QStringLiteral("contextJson")).toString().contains(QStringLiteral("\"stage\":\"main-bootstrap\"")));
    }

    // A session moves into a window of its own (its own application logic, same
    // plugins) and comes back over the window channel.
    void detachedWindowRoundTrip()
    {
        runner::WindowRegistry registry;
        registry.preferencesPath = prefsWithOverride(QStringLiteral("multi.ini"));
        runner::RunnerWindow *main = registry.createWindow({}, {});
        QTRY_VERIFY(main->view()->rootObject());
        ViewerWindowChannel &mainChannel = main->app()->viewerWindowChannel();
        // Called twice on purpose; one return still raises sessionReturned only once, as the count
        // of one below shows.
        mainChannel.ensureMainWindowHandler();
        mainChannel.ensureMainWindowHandler();
        QSignalSpy returned(&mainChannel, &ViewerWindowChannel::sessionReturned);

        const ViewerDetachedSession session{QStringLiteral("e1"), QStringLiteral("1234567"), QStringLiteral("4321"),
                                            QStringLiteral("resume-abc")};
        QVERIFY(mainChannel.openDetachedWindow(session));
        // openDetachedWindow adds the second window to the registry before it returns.
        QCOMPARE(registry.windows().size(), size_t(2));
        runner::RunnerWindow *detached = registry.windows().back().get();
        QTRY_VERIFY(detached->view()->rootObject());
        QTRY_COMPARE(detached->view()->title(), QStringLiteral("Zuno Viewer \u2014 1 234 567"));
        QObject *state = detached->view()->rootObject()->property("appState").value<QObject *>();
        // The detached window's key is "detached-" followed by the session id.
        QCOMPARE(state->property("detachedKey").toString(), QStringLiteral("detached-e1"));
        // Each window has its own app object but registers the same plugin list.
        QVERIFY(detached->app() != main->app());
        QCOMPARE(detached->registeredPlugins(), main->registeredPlugins());

        bool delivered = false;
        // The delivery callback fires, and the main channel emits sessionReturned carrying the
        // same session value.
        detached->app()->viewerWindowChannel().returnSessionToMainWindow(session, [&] { delivered = true; });
        QTRY_VERIFY(delivered);
        QCOMPARE(returned.size(), 1);
        QCOMPARE(returned.at(0).at(0).value<ViewerDetachedSession>(), session);

        // An incomplete session is taken but ignored.
        ViewerDetachedSession broken = session;
        // An empty password makes the session incomplete. Delivery is still acknowledged, but no
        // signal is emitted, so the count stays at one.
        broken.password.clear();
        delivered = false;
        detached->app()->viewerWindowChannel().returnSessionToMainWindow(broken, [&] { delivered = true; });
        QTRY_VERIFY(delivered);
        QCOMPARE(returned.size(), 1);

        // Closing the detached view removes it from the registry, leaving only the main window.
        detached->view()->close();
        QTRY_COMPARE(registry.windows().size(), size_t(1));
    }

    void registryKinds()
    {
        // A lazy singleton runs its factory once, on the first get, and returns that same instance
        // afterwards. A factory registration builds a new instance on every get.
        ServiceLocator locator;
        int produced = 0;
        locator.registerLazySingleton<QObject>([&] {
            ++produced;
            return std::make_shared<QObject>();
        });
        locator.registerFactory<QString>([] { return std::make_shared<QString>(); });
        QCOMPARE(produced, 0); // lazy
        // Compares shared_ptr identity, so both calls return the same object.
        QCOMPARE(locator.get<QObject>(), locator.get<QObject>());
        QCOMPARE(produced, 1);
        QVERIFY(locator.get<QString>() != locator.get<QString>());
    }

    void detachedArguments_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        // Only a JSON object is valid, with type "viewer_detached_window" and a session object
        // whose password is not empty. Empty, blank, malformed and array input, a session that is
        // not an object, and a type that is not text are all rejected.
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("blanks") << QStringLiteral("   ") << false;
        QTest::newRow("not json") << QStringLiteral("{oops") << false;
        QTest::newRow("array") << QStringLiteral("[1]") << false;
        QTest::newRow("empty password") << QStringLiteral(R"({"type":"viewer_detached_window","session":{"id":"a","code":"1234567","password":""}})") << false;
        QTest::newRow("valid") << QStringLiteral(R"({"type":"viewer_detached_window","session":{"id":"a","code":"1234567","password":"12"}})") << true;
        QTest::newRow("session not object") << QStringLiteral(R"({"type":"viewer_detached_window","session":"x"})") << false;
        QTest::newRow("type not text") << QStringLiteral(R"({"type":5,"session":{"id":"a","code":"1","password":"2"}})") << false;
    }
    void detachedArguments()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto session = ViewerWindowBridge::parseSessionFromArguments(text);
        QCOMPARE(session.has_value(), valid);
        // With the argument list {"multi_window"}, MainEntry's result matches the bridge's parse.
        // With {"other"}, it is never accepted.
        QCOMPARE(MainEntry::parseDetachedWindowContext({QStringLiteral("multi_window")}, QStringLiteral("w"), text).has_value(), valid);
        QVERIFY(!MainEntry::parseDetachedWindowContext({QStringLiteral("other")}, QStringLiteral("w"), text).has_value());
    }
};

// QTEST_MAIN creates a GUI application here, because these tests open real windows.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
