// Signaling web socket against the real binary: admission (the host only with
// its host token), relay, dropped frames, replacement, presence notices with
// their grace period, and restarts.
#include "ServiceProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTest>

// Most slots share svc; slots that need a longer grace, an idle limit or a restart start their own
// ServiceProcess. Every host token any slot is issued is collected and searched for in the log.
class TestServiceSignaling : public QObject
{
    Q_OBJECT

private:
    // Shared by every slot that doesn't start its own process, so each of those slots creates a
    // fresh session instead of reusing one.
    ServiceProcess svc; // grace 300 ms: notices come quickly

    // A new session: the id and host token the host got, and the id the viewer
    // got from validating code and password.
    struct Ids
    {
        // host comes from creating the session and viewer from validating its code and password;
        // toString gives an empty string when a reply has no sessionId.
        QString host, viewer, token;
    };
    // Grows over the whole run and includes tokens issued by the slots' own processes;
    // verifyNoTokenLogged checks every entry against whichever log it is given.
    QStringList issuedTokens; // none of them may ever reach the log
    // Creates a session with hostKey "hk", then validates the returned code and password as a
    // viewer would. The token is recorded before returning, so later log checks cover it even if
    // the slot fails afterwards.
    Ids createSession(ServiceProcess &s)
    {
        const QJsonObject c =
            s.postJson(QStringLiteral("/api/remote/sessions"), {{QStringLiteral("hostKey"), QStringLiteral("hk")}}).json().object();
        const QJsonObject v = s.postJson(QStringLiteral("/api/remote/sessions/validate"),
                                         {{QStringLiteral("code"), c[QStringLiteral("code")]},
                                          {QStringLiteral("password"), c[QStringLiteral("password")]}})
                                  .json()
                                  .object();
        const QString token = c[QStringLiteral("hostToken")].toString();
        issuedTokens << token;
        return {c[QStringLiteral("sessionId")].toString(), v[QStringLiteral("sessionId")].toString(), token};
    }
    // The URL always carries the token issued at creation; slots that try other tokens build the
    // URL with wsUrl directly.
    QUrl hostUrl(ServiceProcess &s, const Ids &id) { return s.wsUrl(id.host, QStringLiteral("host"), id.token); }
    void verifyNoTokenLogged(const ServiceProcess &s)
    {
        // The isEmpty test makes an empty token fail with this message, which flags a creation
        // that returned no token.
        for (const QString &t : std::as_const(issuedTokens))
            QVERIFY2(!t.isEmpty() && !s.log().contains(t.toUtf8()), "a host token reached the log");
    }
    // Compact JSON text, the form the relay tests send and then compare byte for byte.
    static QString frame(const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

private slots:
    void initTestCase()
    {
        // The log is the failure message, so a start that fails shows why.
        QVERIFY2(svc.start({QStringLiteral("--peer-grace-ms"), QStringLiteral("300")}), svc.log().constData());
    }

    void cleanupTestCase()
    {
        // A short pause before the log is searched, so that output from the last slots is in it.
        QTest::qWait(100);
        verifyNoTokenLogged(svc);
    }

    void badSessionOrRoleIsRefused_data()
    {
        QTest::addColumn<QString>("session");
        QTest::addColumn<QString>("role");
        // A well-formed id that no created session has.
        QTest::newRow("unknown session") << "00000000-0000-4000-8000-000000000000" << "host";
        QTest::newRow("not an id") << "abc" << "viewer";
        // "<host>" is replaced by a fresh session's host id and its token, so only the role is
        // wrong and the refusal can come from the role alone.
        QTest::newRow("bad role") << "<host>" << "admin";
        QTest::newRow("no role") << "<host>" << "";
    }

    void badSessionOrRoleIsRefused()
    {
        QFETCH(QString, session);
        QFETCH(QString, role);
        QString token;
        // Placeholders in angle brackets stand for a fresh session; literal ids are used as they
        // are, with no token.
        if (session.startsWith(u'<')) {
            const Ids ids = createSession(svc);
            session = session == QLatin1String("<host>") ? ids.host : ids.viewer;
            token = ids.token;
        }
        WsClient c;
        c.open(svc.wsUrl(session, role, token));
        QVERIFY(c.waitClosed());
        // Every kind of refusal here must end with the same close code.
        QCOMPARE(c.closeCode, QWebSocketProtocol::CloseCodePolicyViolated);
    }

    void hostSocketNeedsItsHostToken_data()
    {
        QTest::addColumn<QString>("token"); // "<own>", "<other>" (another session's), or literal
        QTest::addColumn<bool>("admitted");
        QTest::newRow("no token") << "" << false;
        QTest::newRow("wrong token") << "00112233445566778899aabbccddeeff" << false;
        QTest::newRow("own token with a changed letter") << "<own-1>" << false;
        QTest::newRow("another session's token") << "<other>" << false;
        QTest::newRow("own token") << "<own>" << true;
    }

    // What a viewer that validated could try: it knows the session id. Only the
    // creator's token admits a host, and a refused socket never pushes the real host out.
    void hostSocketNeedsItsHostToken()
    {
        QFETCH(QString, token);
        QFETCH(bool, admitted);
        const Ids id = createSession(svc);
        const Ids other = createSession(svc);
        if (token == QLatin1String("<own>"))
            token = id.token;
        else if (token == QLatin1String("<other>"))
            token = other.token;
        else if (token == QLatin1String("<own-1>"))
            token = id.token.left(31) + (id.token.endsWith(u'0') ? u'1' : u'0');

        WsClient host, viewer;
        QVERIFY(host.open(hostUrl(svc, id)));
        QVERIFY(viewer.open(svc.wsUrl(id.viewer, QStringLiteral("viewer")))); // viewers need no token

        WsClient contender;
        // The contender uses the id the viewer got, as a viewer that validated would.
        contender.open(svc.wsUrl(id.viewer, QStringLiteral("host"), token));
        if (!admitted) {
            QVERIFY(contender.waitClosed());
            QCOMPARE(contender.closeCode, QWebSocketProtocol::CloseCodePolicyViolated);
            // The refused socket must leave the real host connected, and relay must still reach
            // that host and not the contender.
            QCOMPARE(host.socket.state(), QAbstractSocket::ConnectedState);
            viewer.socket.sendTextMessage(QStringLiteral(R"({"type":"connect-request","code":"1"})"));
            QVERIFY(!host.waitForType(QStringLiteral("connect-request")).isEmpty());
            QVERIFY(contender.messages.isEmpty());
        } else {
            // The rightful host reconnecting: the newer socket replaces the older one.
            QVERIFY(host.waitClosed());
            // The replaced socket is closed normally, not as a violation.
            QCOMPARE(host.closeCode, QWebSocketProtocol::CloseCodeNormal);
            QCOMPARE(contender.socket.state(), QAbstractSocket::ConnectedState);
            viewer.socket.sendTextMessage(QStringLiteral(R"({"type":"connect-request","code":"1"})"));
            QVERIFY(!contender.waitForType(QStringLiteral("connect-request")).isEmpty());
            QVERIFY(host.messages.isEmpty());
        }
        QTest::qWait(100);
        // Only a refusal must leave this line in the log; the check after it makes sure no token
        // was logged alongside it.
        QVERIFY(admitted || svc.log().contains("refused host socket: missing or wrong host token"));
        verifyNoTokenLogged(svc);
    }

    // Sessions from before host tokens (schema 2) have no digest: no token may match it.
    void sessionWithoutStoredTokenAdmitsNoHost()
    {
        const Ids id = createSession(svc);
        // Clears the stored digest directly in the database, leaving a session like those from
        // before host tokens.
        svc.rows(QStringLiteral("UPDATE remote_sessions SET host_token_hash = NULL WHERE id = '%1'").arg(id.host));
        // Tries the token issued at creation and no token at all; both must be refused.
        for (const QString &token : {id.token, QString()}) {
            WsClient c;
            c.open(svc.wsUrl(id.host, QStringLiteral("host"), token));
            QVERIFY(c.waitClosed());
            QCOMPARE(c.closeCode, QWebSocketProtocol::CloseCodePolicyViolated);
        }
        // 403 rather than 404: the session still exists, but no token can prove ownership of it.
        QCOMPARE(svc.postJson(QStringLiteral("/api/remote/sessions/%1/refresh").arg(id.host),
                              {{QStringLiteral("hostToken"), id.token}}).status, 403);
    }

    void relaysBothWaysAndDropsMalformedFrames()
    {
        const Ids id = createSession(svc);
        WsClient host, viewer;
        QVERIFY(host.open(hostUrl(svc, id)));
        QVERIFY(viewer.open(svc.wsUrl(id.viewer, QStringLiteral("viewer"))));

        // The extra field with a nested array and null checks that the frame is passed on as sent,
        // not parsed and written out again.
        const QString request = QStringLiteral(R"({"type":"connect-request","code":"1234567","extra":[1,{"a":null}]})");
        viewer.socket.sendTextMessage(request);
        QVERIFY(!host.waitForType(QStringLiteral("connect-request")).isEmpty());
        QCOMPARE(host.messages.last(), request); // unchanged, byte for byte

        // Dropped: invalid JSON, non-objects, no or non-text type, binary, and over 1 MiB.
        const QStringList junk = {QStringLiteral("{nope"), QStringLiteral("[1,2]"), QStringLiteral("42"),
                                  QStringLiteral(R"({"kind":"offer"})"), QStringLiteral(R"({"type":7})"),
                                  frame({{QStringLiteral("type"), QStringLiteral("offer")},
                                         {QStringLiteral("sdp"), QString(1024 * 1024, u'x')}})};
        for (const QString &j : junk)
            host.socket.sendTextMessage(j);
        // A binary frame is dropped even when its bytes are a valid typed object.
        host.socket.sendBinaryMessage(QByteArray("{\"type\":\"offer\"}"));
        const QString offer = frame({{QStringLiteral("type"), QStringLiteral("offer")}, {QStringLiteral("sdp"), QStringLiteral("v=0")}});
        // Sent after all the junk on the same socket, so by the time the offer arrives the junk
        // has had its turn.
        host.socket.sendTextMessage(offer);
        QVERIFY(!viewer.waitForType(QStringLiteral("offer")).isEmpty());
        QCOMPARE(viewer.messages, QStringList{offer}); // nothing of the junk arrived, and the socket stayed
        QCOMPARE(host.socket.state(), QAbstractSocket::ConnectedState);

        viewer.socket.sendTextMessage(frame({{QStringLiteral("type"), QStringLiteral("answer")}, {QStringLiteral("sdp"), QStringLiteral("v=0")}}));
        QVERIFY(!host.waitForType(QStringLiteral("answer")).isEmpty());
    }

    void aNewSocketReplacesTheOldOneQuietly()
    {
        const Ids id = createSession(svc);
        WsClient host, viewer1, viewer2;
        QVERIFY(host.open(hostUrl(svc, id)));
        QVERIFY(viewer1.open(svc.wsUrl(id.viewer, QStringLiteral("viewer"))));
        QVERIFY(viewer2.open(svc.wsUrl(id.viewer, QStringLiteral("viewer"))));
        // Opening viewer2 must close viewer1.
        QVERIFY(viewer1.waitClosed());
        host.socket.sendTextMessage(QStringLiteral(R"({"type":"ping-test"})"));
        QVERIFY(!viewer2.waitForType(QStringLiteral("ping-test")).isEmpty());
        QTest::qWait(800); // longer than the grace: the replaced socket must not count as a departure
        QVERIFY(!host.hasType(QStringLiteral("peer-disconnected")));
    }

    void peerDisconnectedAfterGraceAndSessionEndsWhenHostLeaves()
    {
        const Ids id = createSession(svc);
        WsClient host, viewer;
        QVERIFY(host.open(hostUrl(svc, id)));
        QVERIFY(viewer.open(svc.wsUrl(id.viewer, QStringLiteral("viewer"))));

        // The notice reaches the host only after the 300 ms grace, and it names the role that
        // left.
        viewer.socket.close();
        const QJsonObject left = host.waitForType(QStringLiteral("peer-disconnected"));
        QCOMPARE(left[QStringLiteral("role")].toString(), QStringLiteral("viewer"));

        WsClient viewer2;
        QVERIFY(viewer2.open(svc.wsUrl(id.viewer, QStringLiteral("viewer"))));
        // The host leaving ends the session: the viewer is told, then closed.
        host.socket.close();
        QCOMPARE(viewer2.waitForType(QStringLiteral("peer-disconnected"))[QStringLiteral("role")].toString(),
                 QStringLiteral("host"));
        QVERIFY(viewer2.waitClosed());
        // Ended for good: neither the socket nor a refresh finds it any more.
        WsClient late;
        late.open(hostUrl(svc, id));
        QVERIFY(late.waitClosed());
        QCOMPARE(late.closeCode, QWebSocketProtocol::CloseCodePolicyViolated);
        // 404 here, against 403 for a session that still exists but has no digest.
        QCOMPARE(svc.postJson(QStringLiteral("/api/remote/sessions/%1/refresh").arg(id.host),
                              {{QStringLiteral("hostToken"), id.token}}).status, 404);
    }

    void rejoinWithinGraceSendsNoNotice()
    {
        ServiceProcess slow; // a grace long enough to rejoin in, on any machine
        QVERIFY(slow.start({QStringLiteral("--peer-grace-ms"), QStringLiteral("5000")}));
        const Ids id = createSession(slow);
        WsClient host, viewer;
        QVERIFY(host.open(hostUrl(slow, id)));
        QVERIFY(viewer.open(slow.wsUrl(id.viewer, QStringLiteral("viewer"))));
        // The host closes and rejoins with the same token well inside the 5 s grace.
        host.socket.close();
        QVERIFY(host.waitClosed());
        WsClient host2;
        QVERIFY(host2.open(hostUrl(slow, id)));
        QTest::qWait(6000); // past the grace period
        // No notice came, the viewer is still connected, and relay goes to the new host socket.
        QVERIFY(!viewer.hasType(QStringLiteral("peer-disconnected")));
        QCOMPARE(viewer.socket.state(), QAbstractSocket::ConnectedState);
        viewer.socket.sendTextMessage(QStringLiteral(R"({"type":"connect-request","code":"1"})"));
        QVERIFY(!host2.waitForType(QStringLiteral("connect-request")).isEmpty());
    }

    void connectRequestWaitsForAnAbsentHost()
    {
        const Ids id = createSession(svc);
        WsClient viewer;
        QVERIFY(viewer.open(svc.wsUrl(id.viewer, QStringLiteral("viewer"))));
        // An ice frame and two connect-requests, all sent while no host is connected.
        viewer.socket.sendTextMessage(QStringLiteral(R"({"type":"ice","candidate":"c","fromHost":false})"));
        viewer.socket.sendTextMessage(QStringLiteral(R"({"type":"connect-request","code":"1234567","n":1})"));
        viewer.socket.sendTextMessage(QStringLiteral(R"({"type":"connect-request","code":"1234567","n":2})"));
        // Lets the service handle all three frames before the host joins.
        QTest::qWait(200);
        WsClient host;
        QVERIFY(host.open(hostUrl(svc, id)));
        // The host gets only the second request, n = 2.
        QCOMPARE(host.waitForType(QStringLiteral("connect-request"))[QStringLiteral("n")].toInt(), 2);
        // Time for any other held frame to arrive before the messages are counted.
        QTest::qWait(200);
        QCOMPARE(host.messages.size(), 1); // only the latest request; the rest was for nobody
    }

    void sessionWhoseHostNeverJoinsEnds()
    {
        ServiceProcess s;
        // The config goes into the process's own directory before start, so the 1000 ms idle limit
        // applies from the first session.
        QFile cfg(QDir(s.dirPath()).filePath(QStringLiteral("idle.json")));
        QVERIFY(cfg.open(QIODevice::WriteOnly));
        cfg.write(R"({"sessionIdleMs": 1000})");
        cfg.close();
        QVERIFY(s.start({QStringLiteral("--config"), cfg.fileName()}));
        const Ids id = createSession(s);
        WsClient viewer;
        // The host never opens a socket; after the idle limit the viewer is told the host left and
        // is closed, and the session is gone.
        QVERIFY(viewer.open(s.wsUrl(id.viewer, QStringLiteral("viewer"))));
        QCOMPARE(viewer.waitForType(QStringLiteral("peer-disconnected"))[QStringLiteral("role")].toString(),
                 QStringLiteral("host"));
        QVERIFY(viewer.waitClosed());
        QCOMPARE(s.postJson(QStringLiteral("/api/remote/sessions/%1/refresh").arg(id.host),
                            {{QStringLiteral("hostToken"), id.token}}).status, 404);
    }

    void restartKeepsASessionWhoseHostReconnects()
    {
        ServiceProcess s;
        QVERIFY(s.start({QStringLiteral("--peer-grace-ms"), QStringLiteral("200")}));
        const Ids id = createSession(s);
        // A second session, used only to check that its code and password still validate after the
        // restart.
        const QJsonObject creds = s.postJson(QStringLiteral("/api/remote/sessions"), {{QStringLiteral("hostKey"), QStringLiteral("x")}}).json().object();
        {
            // Scoped so this client is destroyed before the second host client is declared.
            WsClient host;
            QVERIFY(host.open(hostUrl(s, id)));
            // Restart with the same grace; the open socket must be closed by it.
            QVERIFY(s.restart({QStringLiteral("--peer-grace-ms"), QStringLiteral("200")}));
            QVERIFY(host.waitClosed());
        }
        WsClient host, viewer;
        // The host token is kept (as its digest) across the restart.
        QVERIFY2(host.open(hostUrl(s, id)), s.log().constData());
        WsClient intruder;
        // Same session and host role but no token: it must still be refused after the restart.
        intruder.open(s.wsUrl(id.host, QStringLiteral("host")));
        QVERIFY(intruder.waitClosed());
        QCOMPARE(intruder.closeCode, QWebSocketProtocol::CloseCodePolicyViolated);
        QVERIFY(viewer.open(s.wsUrl(id.viewer, QStringLiteral("viewer"))));
        viewer.socket.sendTextMessage(QStringLiteral(R"({"type":"connect-request","code":"1"})"));
        QVERIFY(!host.waitForType(QStringLiteral("connect-request")).isEmpty());
        // Codes and passwords survive too.
        const auto v = s.postJson(QStringLiteral("/api/remote/sessions/validate"),
                                  {{QStringLiteral("code"), creds[QStringLiteral("code")]},
                                   {QStringLiteral("password"), creds[QStringLiteral("password")]}});
        QCOMPARE(v.json()[QStringLiteral("valid")].toBool(), true);
        // Checks every token issued so far, svc's included, against the restarted process's log.
        verifyNoTokenLogged(s);
    }
};

QTEST_GUILESS_MAIN(TestServiceSignaling)
#include "tst_service_signaling.moc"
