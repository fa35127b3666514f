// Runs against the real Secret Service (gnome-keyring in a private D-Bus session).
#include "../support/TestSupport.h"

#include "Core/Auth/AuthTokenStorage.h"

#include <QFile>
#include <QtTest>

using namespace zuno;
using namespace zuno::test;
using platform::SecureStore;

// Runs each test against a fresh secure-store service name and a fresh preferences file, both
// numbered by init(), so no keychain entry or file from an earlier round can leak into the next
// one.
class TestTokenStorage : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Incremented by init() before every test function and before every data row.
    int m_round = 0;
    QString m_service;

    // Gives a preferences file in the temporary directory that is unique to the current round.
    QString prefsPath() const { return m_dir.filePath(QStringLiteral("prefs-%1.ini").arg(m_round)); }

    // Runs one asynchronous AuthTokenStorage operation and spins the event loop until its Done
    // callback fires, for at most 15 s. On timeout the QTRY macro fails the test and returns from
    // this helper, so errorOut is left unset.
    static void wait(const std::function<void(AuthTokenStorage::Done)> &op, QString *errorOut = nullptr)
    {
        bool finished = false;
        QString error;
        op([&](const QString &e) {
            error = e;
            finished = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(finished, 15000);
        if (errorOut)
            *errorOut = error;
    }

    // Reads the key through a separate KeychainSecureStore for the same service. This bypasses
    // AuthTokenStorage, so the test sees what was actually persisted.
    SecureStore::ReadResult keychainRead(const QString &key)
    {
        platform::KeychainSecureStore store(m_service);
        std::optional<SecureStore::ReadResult> out;
        store.read(key, [&](const SecureStore::ReadResult &r) { out = r; });
        // The wait result is discarded; after a timeout `out` stays empty and a default ReadResult
        // is returned.
        static_cast<void>(QTest::qWaitFor([&] { return out.has_value(); }, 15000));
        return out.value_or(SecureStore::ReadResult{});
    }

    // Seeds the keychain directly, before AuthTokenStorage exists.
    void keychainWrite(const QString &key, const QString &value)
    {
        platform::KeychainSecureStore store(m_service);
        bool done = false;
        store.write(key, value, [&](SecureStore::Status s, const QString &) {
            // A failed QCOMPARE returns only from this lambda. `done` then stays false, and the
            // outer wait fails after 15 s.
            QCOMPARE(s, SecureStore::Status::Ok);
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 15000);
    }

private slots:
    void init()
    {
        ++m_round;
        m_service = QStringLiteral("zuno-test-%1").arg(m_round);
    }

    void loginSurvivesRestartAndNeverLandsInTheFile()
    {
        platform::PreferencesStore prefs(prefsPath());
        platform::KeychainSecureStore secure(m_service);
        AuthTokenStorage storage(prefs, secure);
        // Nothing has been loaded yet, so the optional is empty.
        QVERIFY(!storage.storedFullName()); // before init: none
        wait([&](auto d) { storage.init(d); });
        QVERIFY(storage.secureStoreAvailable());
        // The service name is new for this round, so no token exists yet.
        QVERIFY(storage.accessToken().isEmpty());

        wait([&](auto d) { storage.persistSession(QStringLiteral("secret-token-123"), QStringLiteral("Ada Y"), d); });
        QCOMPARE(storage.accessToken(), QStringLiteral("secret-token-123"));
        QCOMPARE(keychainRead(AuthTokenStorage::kTokenKey).value, QStringLiteral("secret-token-123"));
        QFile file(prefsPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The raw file bytes are searched, so the token cannot appear under any key or in any
        // form.
        QVERIFY(!file.readAll().contains("secret-token-123"));

        // A second window instance (or the next start) reads the same login.
        platform::PreferencesStore prefs2(prefsPath());
        // This instance opens a new PreferencesStore on the same file but shares the secure store;
        // init must restore both the token and the full name.
        AuthTokenStorage again(prefs2, secure);
        wait([&](auto d) { again.init(d); });
        QCOMPARE(again.accessToken(), QStringLiteral("secret-token-123"));
        QCOMPARE(again.storedFullName().value_or(QString()), QStringLiteral("Ada Y"));
    }

    void logoutRemovesAllThreeKeys()
    {
        platform::PreferencesStore prefs(prefsPath());
        platform::KeychainSecureStore secure(m_service);
        AuthTokenStorage storage(prefs, secure);
        wait([&](auto d) { storage.init(d); });
        wait([&](auto d) { storage.persistSession(QStringLiteral("t"), QStringLiteral("N"), d); });
        wait([&](auto d) { storage.persistProfilePhotoPath(QStringLiteral("/tmp/p.png"), d); });
        QCOMPARE(storage.storedProfilePhotoPath().value_or(QString()), QStringLiteral("/tmp/p.png"));

        wait([&](auto d) { storage.persistSession(QString(), QString(), d); }); // empty text = logout
        QVERIFY(storage.accessToken().isEmpty());
        QVERIFY(!storage.storedFullName());
        QVERIFY(!storage.storedProfilePhotoPath());
        // NotFound shows that the key was deleted, not overwritten with an empty value.
        QCOMPARE(keychainRead(AuthTokenStorage::kTokenKey).status, SecureStore::Status::NotFound);

        // A restart after logout finds nothing to load.
        platform::PreferencesStore prefs2(prefsPath());
        AuthTokenStorage restarted(prefs2, secure);
        wait([&](auto d) { restarted.init(d); });
        QVERIFY(restarted.accessToken().isEmpty());
    }

    // An empty keychain column means no value is seeded before init; "legacy" is always written to
    // the preferences file.
    void tokenLeftInPreferencesMovesToKeychain_data()
    {
        QTest::addColumn<QString>("inKeychain");
        QTest::addColumn<QString>("expected");
        QTest::newRow("keychain empty: moved") << QString() << QStringLiteral("legacy");
        QTest::newRow("keychain wins") << QStringLiteral("current") << QStringLiteral("current");
    }
    void tokenLeftInPreferencesMovesToKeychain()
    {
        QFETCH(QString, inKeychain);
        QFETCH(QString, expected);
        if (!inKeychain.isEmpty())
            keychainWrite(AuthTokenStorage::kTokenKey, inKeychain);
        {
            platform::PreferencesStore writer(prefsPath());
            writer.setString(AuthTokenStorage::kTokenKey, QStringLiteral("legacy"));
        }
        platform::PreferencesStore prefs(prefsPath());
        platform::KeychainSecureStore secure(m_service);
        AuthTokenStorage storage(prefs, secure);
        wait([&](auto d) { storage.init(d); });
        // If the keychain already holds a value, that value is kept and the legacy one is dropped;
        // otherwise the legacy value is moved.
        QCOMPARE(storage.accessToken(), expected);
        QCOMPARE(keychainRead(AuthTokenStorage::kTokenKey).value, expected);
        // In both rows the plain-text copy is removed from preferences.
        QVERIFY(!prefs.contains(AuthTokenStorage::kTokenKey));
    }

    // No secrets service: the login works for this run, and nothing is written in the clear.
    void unavailableKeychainKeepsTokenInMemoryOnly()
    {
        platform::PreferencesStore prefs(prefsPath());
        // A MemorySecureStore with available set to false makes init report that no secure store
        // is available.
        MemorySecureStore secure;
        secure.available = false;
        AuthTokenStorage storage(prefs, secure);
        wait([&](auto d) { storage.init(d); });
        QVERIFY(!storage.secureStoreAvailable());
        wait([&](auto d) { storage.persistSession(QStringLiteral("mem-only-token"), QStringLiteral("N"), d); });
        QCOMPARE(storage.accessToken(), QStringLiteral("mem-only-token"));
        QFile file(prefsPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("mem-only-token"));
    }

    void unreadablePreferencesFailInit()
    {
        // A directory named like the preferences file makes that path unreadable as a file, so
        // init must fail with a non-empty error.
        QDir(m_dir.path()).mkpath(QStringLiteral("a-folder.ini"));
        platform::PreferencesStore prefs(m_dir.filePath(QStringLiteral("a-folder.ini")));
        MemorySecureStore secure;
        AuthTokenStorage storage(prefs, secure);
        QString error;
        wait([&](auto d) { storage.init(d); }, &error);
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTokenStorage)
#include "tst_token_storage.moc"
