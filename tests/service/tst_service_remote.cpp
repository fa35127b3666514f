// Remote session REST API against the real binary: create, validate, lock-out
// after failed validations, refresh (only with the host token) and the ICE
// configuration with TURN credentials.
#include "ServiceProcess.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QTest>

class TestServiceRemote : public QObject
{
    Q_OBJECT

private:
    // This service is started once with the config below. The tests create fresh sessions, so one
    // test's lockouts do not reach another's code.
    ServiceProcess svc;

    // An empty object comes back on any non-2xx status, so a failed create shows up as missing
    // fields.
    QJsonObject create(const QString &hostKey = QStringLiteral("host-key-1"))
    {
        const auto r = svc.postJson(QStringLiteral("/api/remote/sessions"), {{QStringLiteral("hostKey"), hostKey}});
        return r.status / 100 == 2 ? r.json().object() : QJsonObject();
    }
    // The parsed body is returned whatever the status, so callers look only at "valid" and
    // "sessionId".
    QJsonObject validate(const QString &code, const QString &password)
    {
        return svc.postJson(QStringLiteral("/api/remote/sessions/validate"),
                            {{QStringLiteral("code"), code}, {QStringLiteral("password"), password}})
            .json()
            .object();
    }
    // The spacing is scattered through the code: "1234567" becomes "  1 234  567 ", which the
    // service must still accept.
    static QString spaced(const QString &code) { return QStringLiteral("  %1 %2  %3 ").arg(code.left(1), code.mid(1, 3), code.mid(4)); }

private slots:
    void initTestCase()
    {
        // A small config: two ICE servers, one TURN with a shared secret, lock after 3 failures.
        QFile cfg(QDir(svc.dirPath()).filePath(QStringLiteral("config.json")));
        QVERIFY(cfg.open(QIODevice::WriteOnly));
        cfg.write(R"({"iceServers": [{"urls": "stun:127.0.0.1:3478"},
                                     {"urls": ["turn:127.0.0.1:3478?transport=udp", "turn:127.0.0.1:3478?transport=tcp"],
                                      "username": "ignored", "credential": "ignored"}],
                      "turn": {"secret": "test-shared-secret", "ttlSeconds": 600, "userName": "zuno"},
                      "validationLimits": {"codeMaxFailures": 3, "codeLockMs": 600000,
                                           "addressMaxFailures": 1000}})");
        cfg.close();
        QVERIFY2(svc.start({QStringLiteral("--config"), cfg.fileName()}), svc.log().constData());
    }

    void createGivesIdCodeAndPassword()
    {
        const QJsonObject a = create();
        const QJsonObject b = create();
        static const QRegularExpression uuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        QVERIFY2(uuid.match(a[QStringLiteral("sessionId")].toString()).hasMatch(), qPrintable(a[QStringLiteral("sessionId")].toString()));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9]{7}$")).match(a[QStringLiteral("code")].toString()).hasMatch());
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9]{4}$")).match(a[QStringLiteral("password")].toString()).hasMatch());
        QVERIFY(a[QStringLiteral("sessionId")] != b[QStringLiteral("sessionId")]);
        // Two sessions created back to back must differ in both id and code.
        QVERIFY(a[QStringLiteral("code")] != b[QStringLiteral("code")]);
        // Passwords are not kept in the clear.
        const auto rows = svc.rows(QStringLiteral("SELECT * FROM remote_sessions"));
        for (const QVariantMap &row : rows) {
            QVERIFY(!row.contains(QStringLiteral("password")));
            // No column is named password, and the stored hash is not the password's bytes.
            QVERIFY(row[QStringLiteral("password_hash")].toByteArray() != a[QStringLiteral("password")].toString().toUtf8());
        }
    }

    void validateChecksThePair()
    {
        const QJsonObject s = create();
        const QString code = s[QStringLiteral("code")].toString();
        const QString pw = s[QStringLiteral("password")].toString();
        // Adding 1 modulo 10000 and padding always gives another four-digit password: "9999"
        // becomes "0000" and "0042" becomes "0043".
        const QString wrongPw = QString::number((pw.toInt() + 1) % 10000).rightJustified(4, u'0');

        QJsonObject ok = validate(spaced(code), pw);
        QCOMPARE(ok[QStringLiteral("valid")].toBool(), true);
        QCOMPARE(ok[QStringLiteral("sessionId")], s[QStringLiteral("sessionId")]);

        // The cases are a wrong password, the right one with a leading space (so passwords, unlike
        // codes, are not trimmed), an unknown code and both empty.
        for (const auto &[c, p] : {std::pair{code, wrongPw}, std::pair{code, QStringLiteral(" ") + pw},
                                   std::pair{QStringLiteral("0000000"), pw}, std::pair{QString(), QString()}}) {
            const QJsonObject bad = validate(c, p);
            QCOMPARE(bad[QStringLiteral("valid")], QJsonValue(false));
            // A failed validation must still carry sessionId as an empty string; a missing key
            // would compare unequal.
            QCOMPARE(bad[QStringLiteral("sessionId")], QJsonValue(QString()));
        }
    }

    void failuresLockTheCodeEvenForTheRightPassword()
    {
        const QJsonObject s = create();
        const QString code = s[QStringLiteral("code")].toString();
        const QString pw = s[QStringLiteral("password")].toString();
        const QString wrongPw = QString::number((pw.toInt() + 5) % 10000).rightJustified(4, u'0');
        // Three failures reach codeMaxFailures 3 from the config.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(validate(code, wrongPw)[QStringLiteral("valid")].toBool(), false);
        // During the lock even the right password is refused.
        const QJsonObject locked = validate(code, pw);
        QCOMPARE(locked[QStringLiteral("valid")].toBool(), false);
        QCOMPARE(locked[QStringLiteral("sessionId")].toString(), QString());
        // The pause lets the service's log line reach m_log before it is searched.
        QTest::qWait(100);
        QVERIFY(svc.log().contains("validation refused while locked"));
        // The lock message must not name the code it refers to.
        QVERIFY(!svc.log().contains(code.toUtf8()));
        // Another session's code is not affected.
        const QJsonObject other = create();
        QCOMPARE(validate(other[QStringLiteral("code")].toString(), other[QStringLiteral("password")].toString())
                     [QStringLiteral("valid")].toBool(), true);
    }

    void createGivesAHostTokenKeptOnlyAsADigest()
    {
        const QJsonObject a = create();
        const QJsonObject b = create();
        const QString token = a[QStringLiteral("hostToken")].toString();
        // 32 hex characters carry 128 bits.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(token).hasMatch(), "128 bits as hex");
        QVERIFY(token != b[QStringLiteral("hostToken")].toString());
        const auto rows = svc.rows(QStringLiteral("SELECT * FROM remote_sessions WHERE id = '%1'")
                                       .arg(a[QStringLiteral("sessionId")].toString()));
        QCOMPARE(rows.size(), 1);
        // The stored value is the raw 32-byte SHA-256 digest of the token's UTF-8 bytes, not its
        // hex text.
        QCOMPARE(rows.first()[QStringLiteral("host_token_hash")].toByteArray(),
                 QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256));
        // No column of the row may contain the token text.
        for (const QVariant &v : rows.first())
            QVERIFY(!v.toByteArray().contains(token.toUtf8()));
        QTest::qWait(100);
        QVERIFY(!svc.log().contains(token.toUtf8()));
    }

    void refreshWithoutTheHostTokenIsRefused_data()
    {
        QTest::addColumn<QByteArray>("body"); // "<other>" stands for another session's token
        QTest::addColumn<int>("status");
        QTest::newRow("no body") << QByteArray() << 403;
        QTest::newRow("empty object") << QByteArray("{}") << 403;
        QTest::newRow("null token") << QByteArray(R"({"hostToken":null})") << 403;
        QTest::newRow("empty token") << QByteArray(R"({"hostToken":""})") << 403;
        QTest::newRow("wrong token") << QByteArray(R"({"hostToken":"00112233445566778899aabbccddeeff"})") << 403;
        QTest::newRow("another session's token") << QByteArray("<other>") << 403;
        // A token of the wrong JSON type, or a body that is not JSON, gives 400; a missing or
        // non-matching token gives 403.
        QTest::newRow("token not a text") << QByteArray(R"({"hostToken":42})") << 400;
        QTest::newRow("not JSON") << QByteArray("hostToken=x") << 400;
    }

    // Every viewer knows the session id; none of them may change the host's code and password.
    void refreshWithoutTheHostTokenIsRefused()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const QJsonObject s = create();
        // The placeholder is swapped for the real token of a second, freshly created session.
        if (body == "<other>")
            body = QJsonDocument(QJsonObject{{QStringLiteral("hostToken"), create()[QStringLiteral("hostToken")]}}).toJson();
        const auto r = svc.post(QStringLiteral("/api/remote/sessions/%1/refresh").arg(s[QStringLiteral("sessionId")].toString()), body);
        QCOMPARE(r.status, status);
        QVERIFY(!r.json()[QStringLiteral("message")].toString().isEmpty());
        // A refused refresh must not hand out a new code.
        QVERIFY(!r.json().object().contains(QStringLiteral("code")));
        // Nothing changed: the pair still validates.
        QCOMPARE(validate(s[QStringLiteral("code")].toString(), s[QStringLiteral("password")].toString())
                     [QStringLiteral("sessionId")], s[QStringLiteral("sessionId")]);
    }

    void refreshReplacesCodeAndPassword()
    {
        const QJsonObject s = create();
        const QString id = s[QStringLiteral("sessionId")].toString();
        const auto r = svc.postJson(QStringLiteral("/api/remote/sessions/%1/refresh").arg(id),
                                    {{QStringLiteral("hostToken"), s[QStringLiteral("hostToken")]}});
        QCOMPARE(r.status, 200);
        const QJsonObject fresh = r.json().object();
        // The refresh response carries no session id, only the new credentials.
        QVERIFY(!fresh.contains(QStringLiteral("sessionId")));
        QVERIFY(fresh[QStringLiteral("code")] != s[QStringLiteral("code")]);
        QCOMPARE(validate(fresh[QStringLiteral("code")].toString(), fresh[QStringLiteral("password")].toString())
                     [QStringLiteral("sessionId")].toString(), id);
        // After the refresh, the old pair no longer validates.
        QCOMPARE(validate(s[QStringLiteral("code")].toString(), s[QStringLiteral("password")].toString())
                     [QStringLiteral("valid")].toBool(), false);
    }

    void iceConfigDerivesTurnCredentials()
    {
        const auto r = svc.get(QStringLiteral("/api/remote/ice-config"));
        QCOMPARE(r.status, 200);
        const QJsonArray servers = r.json()[QStringLiteral("iceServers")].toArray();
        // Both configured servers are returned, in config order.
        QCOMPARE(servers.size(), 2);
        const QJsonObject stun = servers[0].toObject();
        QCOMPARE(stun[QStringLiteral("urls")].toString(), QStringLiteral("stun:127.0.0.1:3478"));
        // A STUN server without a secret gets no credentials added.
        QVERIFY(!stun.contains(QStringLiteral("username")) && !stun.contains(QStringLiteral("credential")));

        const QJsonObject turn = servers[1].toObject();
        QCOMPARE(turn[QStringLiteral("urls")].toArray().size(), 2);
        // The configured "ignored" username and credential are replaced by derived ones of the
        // form "<expiry seconds>:<configured userName>".
        const QString user = turn[QStringLiteral("username")].toString();
        const QStringList parts = user.split(u':');
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[1], QStringLiteral("zuno"));
        const qint64 expiry = parts[0].toLongLong();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // The expiry must lie within ttlSeconds 600 of now, plus 5 s of slack for the seconds
        // between the service answering and this check.
        QVERIFY(expiry > now && expiry <= now + 600 + 5);
        const QByteArray expected =
            QMessageAuthenticationCode::hash(user.toUtf8(), "test-shared-secret", QCryptographicHash::Sha1).toBase64();
        QCOMPARE(turn[QStringLiteral("credential")].toString().toLatin1(), expected);
    }

    void noIceServersGivesAnEmptyListAndAGeneratedSecret()
    {
        // A second service with no config runs in its own temporary folder beside the shared one.
        ServiceProcess plain;
        QVERIFY(plain.start());
        const auto r = plain.get(QStringLiteral("/api/remote/ice-config"));
        // The reply must be exactly an object with an empty iceServers array and nothing else.
        QCOMPARE(r.json().object(), QJsonObject({{QStringLiteral("iceServers"), QJsonArray()}}));
        const auto secrets = plain.rows(QStringLiteral("SELECT name, length(value) AS n FROM secrets ORDER BY name"));
        QCOMPARE(secrets.size(), 2); // TURN secret and token signing key, made on first start
        for (const QVariantMap &s : secrets)
            QCOMPARE(s[QStringLiteral("n")].toInt(), 32);
    }

    void generatedTurnSecretSurvivesRestart()
    {
        // Without a configured secret, TURN credentials come from the one made on first start
        // (its hex text is what a TURN server would be given), and a restart keeps it.
        ServiceProcess s;
        // --turn gives a TURN URL without any secret, so credentials must come from the generated
        // one.
        const QStringList args{QStringLiteral("--turn"), QStringLiteral("turn:127.0.0.1:3478")};
        QVERIFY(s.start(args));
        // The credentials read below come from the service after the restart.
        QVERIFY(s.restart(args));
        const QByteArray secret = s.rows(QStringLiteral("SELECT value FROM secrets WHERE name = 'turn_static_auth_secret'"))
                                      .first()[QStringLiteral("value")].toByteArray().toHex();
        const QJsonObject turn = s.get(QStringLiteral("/api/remote/ice-config"))
                                     .json()[QStringLiteral("iceServers")].toArray().first().toObject();
        const QString user = turn[QStringLiteral("username")].toString();
        QCOMPARE(turn[QStringLiteral("credential")].toString().toLatin1(),
                 QMessageAuthenticationCode::hash(user.toUtf8(), secret, QCryptographicHash::Sha1).toBase64());
        // The secret's hex text must never be written to the log.
        QVERIFY(!s.log().contains(secret));
    }
};

QTEST_GUILESS_MAIN(TestServiceRemote)
#include "tst_service_remote.moc"
