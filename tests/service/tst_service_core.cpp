// Pure logic of the service that is awkward to reach over the wire: route
// matching, the growth of validation locks, and the secure identifiers.
#include "Router.h"
#include "SecureRandom.h"
#include "ValidationLimiter.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

// These cases run in process against the service's classes; no binary or network is involved.
class TestServiceCore : public QObject
{
    Q_OBJECT

private slots:
    void routerMatchesSegmentsAndMethods_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        // The match kind is stored as a plain int, so the data column uses a built-in type.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("id");
        QTest::newRow("literal") << QByteArray("POST") << "/api/remote/sessions/validate" << int(Router::Match::Found) << "";
        QTest::newRow("argument") << QByteArray("POST") << "/api/remote/sessions/abc/refresh" << int(Router::Match::Found) << "abc";
        // An empty segment does not bind {id} to an empty string; the route simply does not match.
        QTest::newRow("empty argument") << QByteArray("POST") << "/api/remote/sessions//refresh" << int(Router::Match::None) << "";
        QTest::newRow("trailing slash") << QByteArray("POST") << "/api/remote/sessions/validate/" << int(Router::Match::None) << "";
        // A path that matches a route under another method gives WrongMethod rather than None,
        // which keeps the two outcomes apart.
        QTest::newRow("wrong method") << QByteArray("GET") << "/api/remote/sessions/validate" << int(Router::Match::WrongMethod) << "";
        QTest::newRow("prefix only") << QByteArray("POST") << "/api/remote" << int(Router::Match::None) << "";
    }

    void routerMatchesSegmentsAndMethods()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, kind);
        QFETCH(QString, id);
        Router r;
        r.add("POST", QStringLiteral("/api/remote/sessions/validate"), [](HttpRequest &) { return HttpResponse(); });
        r.add("POST", QStringLiteral("/api/remote/sessions/{id}/refresh"), [](HttpRequest &) { return HttpResponse(); });
        const Router::Match m = r.match(method, path);
        QCOMPARE(int(m.kind), kind);
        // value() returns an empty string for a missing key, so rows with no {id} expect "".
        QCOMPARE(m.args.value(QStringLiteral("id")), id);
    }

    void codeLocksGrowAndExpire()
    {
        ValidationLimits limits;
        limits.codeMaxFailures = 2;
        limits.codeLockMs = 1000;
        limits.maxLockMs = 3000;
        limits.addressMaxFailures = 1000;
        ValidationLimiter l(limits);
        const QString code = QStringLiteral("1234567"), addr = QStringLiteral("127.0.0.1");
        // Time is passed in explicitly, so the test controls the clock and no real waiting
        // happens.
        qint64 t = 1'000'000;
        auto fail = [&] { l.recordFailure(code, addr, t); };
        using V = ValidationLimiter::Verdict;

        fail();
        QCOMPARE(l.check(code, addr, t), V::Allowed);
        fail(); // first lock: 1 s
        QCOMPARE(l.check(code, addr, t + 999), V::CodeLocked);
        // A check at exactly t + 1000 is allowed, so the lock's end is exclusive.
        QCOMPARE(l.check(code, addr, t + 1000), V::Allowed);
        // A different code from the same address is unaffected, because the address limit of 1000
        // failures is far away.
        QCOMPARE(l.check(QStringLiteral("7654321"), addr, t), V::Allowed);
        t += 1000;
        // Two more failures after the first lock expires lock the code again, now for twice as
        // long.
        fail(), fail(); // second lock: 2 s
        QCOMPARE(l.check(code, addr, t + 1999), V::CodeLocked);
        QCOMPARE(l.check(code, addr, t + 2000), V::Allowed);
        t += 2000;
        fail(), fail(); // third: 4 s, capped at 3 s
        QCOMPARE(l.check(code, addr, t + 2999), V::CodeLocked);
        QCOMPARE(l.check(code, addr, t + 3000), V::Allowed);

        // A success clears the count of the code: one more failure does not lock.
        t += 3000;
        fail();
        l.recordSuccess(code);
        fail();
        // After the success only one failure counts against the code, below the limit of 2.
        QCOMPARE(l.check(code, addr, t), V::Allowed);
    }

    void addressLockSpansCodesAndIgnoresSuccess()
    {
        ValidationLimits limits;
        limits.codeMaxFailures = 100;
        limits.addressMaxFailures = 3;
        limits.addressWindowMs = 10'000;
        limits.addressLockMs = 5000;
        ValidationLimiter l(limits);
        const QString a = QStringLiteral("10.1.1.1");
        l.recordFailure(QStringLiteral("1"), a, 0);
        l.recordFailure(QStringLiteral("2"), a, 1);
        // The success clears only the code's count; the two failures already charged to the
        // address stay.
        l.recordSuccess(QStringLiteral("2"));
        QCOMPARE(l.check(QStringLiteral("3"), a, 2), ValidationLimiter::Verdict::Allowed);
        l.recordFailure(QStringLiteral("3"), a, 2);
        // The third failure inside the 10 s window locks the address, so even the unseen code "4"
        // is refused.
        QCOMPARE(l.check(QStringLiteral("4"), a, 3), ValidationLimiter::Verdict::AddressLocked);
        // The lock is per address; another address at the same moment is allowed.
        QCOMPARE(l.check(QStringLiteral("4"), QStringLiteral("10.1.1.2"), 3), ValidationLimiter::Verdict::Allowed);
        // Failures spread wider than the window never add up to a lock.
        ValidationLimiter slow(limits);
        for (int i = 0; i < 10; ++i)
            slow.recordFailure(QString::number(i), a, qint64(i) * 6000);
        QCOMPARE(slow.check(QStringLiteral("x"), a, 60'000), ValidationLimiter::Verdict::Allowed);
    }

    void identifiersAreUuidV4AndDigitsAreDigits()
    {
        // The pattern requires version nibble 4 and a variant digit of 8, 9, a or b, in lowercase.
        static const QRegularExpression uuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString id = SecureRandom::uuidV4();
            QVERIFY2(uuid.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9]{4}$")).match(SecureRandom::digits(4)).hasMatch());
        }
        // Any repeated identifier would shrink the set below 200.
        QCOMPARE(seen.size(), 200);
    }
};

// The GUI-less main gives the tests a QCoreApplication with an event loop and no display.
QTEST_GUILESS_MAIN(TestServiceCore)
#include "tst_service_core.moc"
