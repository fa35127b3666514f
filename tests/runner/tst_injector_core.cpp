// The injector's rules as tables: key resolution, modifiers, buttons, scroll
// lines, argument checks and where fractions land, with and without a target
// rectangle. A recording backend stands in for the system.
#include "runner/injector/InputInjectorCore.h"
#include "runner/injector/KeyCodeTables.h"

#include "RecordingInjectorBackend.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace zuno::runner;
using namespace Qt::Literals::StringLiterals;
using zuno::platform::MethodCall;
using zuno::platform::MethodResult;

namespace {

QVariant none()
{
    return QVariant();
}

QVariantMap rectArgs(double x, double y, double w, double h)
{
    return {{QStringLiteral("x"), x}, {QStringLiteral("y"), y}, {QStringLiteral("width"), w},
            {QStringLiteral("height"), h}};
}

} // namespace

class TestInjectorCore : public QObject {
    Q_OBJECT

    QStringList m_log;
    std::unique_ptr<InputInjectorCore> m_core;
    RecordingBackend *m_backend = nullptr;

    void makeCore(QRectF screen = QRectF(0, 0, 1440, 900))
    {
        m_log.clear();
        auto backend = std::make_unique<RecordingBackend>(&m_log, screen);
        m_backend = backend.get();
        m_core = std::make_unique<InputInjectorCore>(std::move(backend));
    }

    MethodResult call(const QString &method, const QVariant &args = {})
    {
        return m_core->handle(MethodCall{method, args});
    }

private slots:
    void init() { makeCore(); }

    void tablesHaveTheirSizes()
    {
        QCOMPARE(KeyCodeTables::singleCharMap().size(), 48);
        QCOMPARE(KeyCodeTables::namedKeyMap().size(), 39);
        QCOMPARE(KeyCodeTables::fallbackKeyMap().size(), 9);
    }

    void keyResolution_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("keyCode");
        QTest::addColumn<int>("expected"); // -1: unknown, nothing posted

        QTest::newRow("upper-case letter") << u"A"_s << none() << 0;
        QTest::newRow("lower-case letter") << u"c"_s << none() << 8;
        QTest::newRow("digit") << u"7"_s << none() << 26;
        QTest::newRow("space") << u" "_s << none() << 49;
        QTest::newRow("backslash") << u"\\"_s << none() << 42;
        QTest::newRow("Enter") << u"Enter"_s << none() << 36;
        QTest::newRow("Numpad Enter") << u"Numpad Enter"_s << none() << 36;
        QTest::newRow("F5") << u"F5"_s << none() << 96;
        QTest::newRow("Arrow Up") << u"Arrow Up"_s << none() << 126;
        QTest::newRow("Shift Left") << u"Shift Left"_s << none() << 56;
        QTest::newRow("Page Down") << u"Page Down"_s << none() << 121;
        QTest::newRow("Meta Right") << u"Meta Right"_s << none() << 54;
        QTest::newRow("name wins over identifier") << u"Escape"_s << QVariant(Q_INT64_C(0x100070028)) << 53;
        QTest::newRow("two characters, identifier") << u"ab"_s << QVariant(Q_INT64_C(0x100070029)) << 53;
        QTest::newRow("unknown label, identifier") << u"\u00fc"_s << QVariant(Q_INT64_C(0x100070043)) << 125;
        QTest::newRow("identifier as integral double") << u"?"_s << QVariant(double(0x10007002a)) << 51;
        QTest::newRow("unknown label, no identifier") << u"\u00fc"_s << none() << -1;
        QTest::newRow("unknown label, unknown identifier") << u"Insert"_s << QVariant(12345) << -1;
        QTest::newRow("identifier as text is ignored") << u"Insert"_s << QVariant(u"4295426088"_s) << -1;
        QTest::newRow("empty label") << QString() << none() << -1;
    }

    void keyResolution()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, keyCode);
        QFETCH(int, expected);

        QVariantMap args{{u"key"_s, key}};
        if (keyCode.isValid())
            args.insert(u"keyCode"_s, keyCode);
        const MethodResult down = call(u"keyDown"_s, args);
        const MethodResult up = call(u"keyUp"_s, args);
        if (expected < 0) {
            QCOMPARE(down.errorCode, InputInjectorCore::kUnknownKeyCode);
            QCOMPARE(up.errorCode, InputInjectorCore::kUnknownKeyCode);
            QVERIFY(m_log.isEmpty());
        } else {
            QVERIFY(down.isSuccess());
            QVERIFY(up.isSuccess());
            QCOMPARE(m_log, QStringList({QStringLiteral("key %1 down").arg(expected),
                                         QStringLiteral("key %1 up").arg(expected)}));
        }
    }

    void modifierFlags_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantMap>("mods");
        QTest::addColumn<QString>("expected");

        QTest::newRow("none") << u"keyDown"_s << QVariantMap{} << u"key 8 down"_s;
        QTest::newRow("all false") << u"keyDown"_s
                                   << QVariantMap{{u"ctrl"_s, false}, {u"alt"_s, false}, {u"shift"_s, false}}
                                   << u"key 8 down"_s;
        QTest::newRow("shift") << u"keyDown"_s << QVariantMap{{u"shift"_s, true}} << u"key 8 down flags=0x20000"_s;
        QTest::newRow("ctrl+shift") << u"keyDown"_s << QVariantMap{{u"ctrl"_s, true}, {u"shift"_s, true}}
                                    << u"key 8 down flags=0x60000"_s;
        QTest::newRow("all three") << u"keyDown"_s
                                   << QVariantMap{{u"ctrl"_s, true}, {u"alt"_s, true}, {u"shift"_s, true}}
                                   << u"key 8 down flags=0xe0000"_s;
        QTest::newRow("not Booleans") << u"keyDown"_s << QVariantMap{{u"ctrl"_s, 1}, {u"alt"_s, u"true"_s}}
                                      << u"key 8 down"_s;
        QTest::newRow("release carries none") << u"keyUp"_s << QVariantMap{{u"ctrl"_s, true}} << u"key 8 up"_s;
    }

    void modifierFlags()
    {
        QFETCH(QString, method);
        QFETCH(QVariantMap, mods);
        QFETCH(QString, expected);
        mods.insert(u"key"_s, u"C"_s);
        QVERIFY(call(method, mods).isSuccess());
        QCOMPARE(m_log, QStringList{expected});
    }

    void buttons_data()
    {
        QTest::addColumn<QVariant>("button");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent") << none() << u"left"_s;
        QTest::newRow("0 main") << QVariant(0) << u"left"_s;
        QTest::newRow("1 middle") << QVariant(1) << u"left"_s;
        QTest::newRow("2 secondary") << QVariant(2) << u"right"_s;
        QTest::newRow("3 back") << QVariant(3) << u"left"_s;
        QTest::newRow("4 forward") << QVariant(4) << u"left"_s;
        QTest::newRow("2 as double") << QVariant(2.0) << u"right"_s;
        QTest::newRow("2 as text") << QVariant(u"2"_s) << u"left"_s;
    }

    void buttons()
    {
        QFETCH(QVariant, button);
        QFETCH(QString, expected);
        QVariantMap args{{u"x"_s, 0.0}, {u"y"_s, 0.0}};
        if (button.isValid())
            args.insert(u"button"_s, button);
        QVERIFY(call(u"mouseDown"_s, args).isSuccess());
        QVERIFY(call(u"mouseUp"_s, args).isSuccess());
        QCOMPARE(m_log, QStringList({expected + u" down 0,0"_s, expected + u" up 0,0"_s}));
    }

    void scrollLines_data()
    {
        QTest::addColumn<QVariantMap>("args");
        QTest::addColumn<QString>("expected");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();

        QTest::newRow("one notch down") << QVariantMap{{u"dy"_s, 1.0}} << u"scroll -3 0"_s;
        QTest::newRow("one notch up") << QVariantMap{{u"dy"_s, -1.0}} << u"scroll 3 0"_s;
        QTest::newRow("below a third") << QVariantMap{{u"dy"_s, 0.3}} << u"scroll 0 0"_s;
        QTest::newRow("truncated toward zero") << QVariantMap{{u"dy"_s, -0.5}} << u"scroll 1 0"_s;
        QTest::newRow("viewer maximum") << QVariantMap{{u"dy"_s, 8.0}} << u"scroll -24 0"_s;
        QTest::newRow("integer notches") << QVariantMap{{u"dy"_s, 2}} << u"scroll -6 0"_s;
        QTest::newRow("horizontal right") << QVariantMap{{u"dx"_s, 1.0}} << u"scroll 0 -3"_s;
        QTest::newRow("both") << QVariantMap{{u"dx"_s, -2.0}, {u"dy"_s, 1.0}} << u"scroll -3 6"_s;
        QTest::newRow("absent") << QVariantMap{} << u"scroll 0 0"_s;
        QTest::newRow("text") << QVariantMap{{u"dy"_s, u"1"_s}} << u"scroll 0 0"_s;
        QTest::newRow("NaN") << QVariantMap{{u"dy"_s, nan}} << u"scroll 0 0"_s;
        QTest::newRow("infinity") << QVariantMap{{u"dy"_s, inf}, {u"dx"_s, -inf}} << u"scroll 0 0"_s;
        QTest::newRow("huge down") << QVariantMap{{u"dy"_s, 1e12}} << u"scroll -2147483648 0"_s;
        QTest::newRow("huge up") << QVariantMap{{u"dy"_s, -1e300}} << u"scroll 2147483647 0"_s;
    }

    void scrollLines()
    {
        QFETCH(QVariantMap, args);
        QFETCH(QString, expected);
        QVERIFY(call(u"scroll"_s, args).isSuccess());
        QCOMPARE(m_log, QStringList{expected});
    }

    void scrollStepsCarryTheirRemainder_data()
    {
        QTest::addColumn<QList<double>>("steps"); // "dy" of successive calls
        QTest::addColumn<QList<int>>("lines");
        const double nan = std::numeric_limits<double>::quiet_NaN();

        QTest::newRow("touchpad steps add up") << QList<double>{0.08, 0.08, 0.08, 0.08, 0.08}
                                               << QList<int>{0, 0, 0, 0, -1};
        QTest::newRow("half notches") << QList<double>{0.5, 0.5, 0.5} << QList<int>{-1, -2, -1};
        QTest::newRow("direction change starts afresh") << QList<double>{0.3, -0.3, -0.3}
                                                        << QList<int>{0, 0, 1};
        QTest::newRow("a bad value keeps the carry") << QList<double>{0.3, nan, 0.3} << QList<int>{0, 0, -1};
        QTest::newRow("huge values carry nothing") << QList<double>{0.3, 1e12, 0.3}
                                                   << QList<int>{0, std::numeric_limits<qint32>::min(), 0};
    }

    void scrollStepsCarryTheirRemainder()
    {
        QFETCH(QList<double>, steps);
        QFETCH(QList<int>, lines);
        QStringList expected;
        for (const double dy : steps)
            QVERIFY(call(u"scroll"_s, QVariantMap{{u"dy"_s, dy}}).isSuccess());
        for (const int l : lines)
            expected.append(QStringLiteral("scroll %1 0").arg(l));
        QCOMPARE(m_log, expected);
    }

    void scrollLinesOfNonFiniteValues()
    {
        QCOMPARE(InputInjectorCore::scrollLines(std::numeric_limits<double>::quiet_NaN()), 0);
        QCOMPARE(InputInjectorCore::scrollLines(std::numeric_limits<double>::infinity()),
                 std::numeric_limits<qint32>::min());
        QCOMPARE(InputInjectorCore::scrollLines(-std::numeric_limits<double>::infinity()),
                 std::numeric_limits<qint32>::max());
    }

    void argumentErrors_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariant>("args");
        QTest::addColumn<QString>("code");    // empty: success
        QTest::addColumn<QString>("message");

        const QString invalid = InputInjectorCore::kInvalidArgsCode;
        const QString missing = InputInjectorCore::kArgsMissingMessage;
        const QStringList inputMethods{u"mouseMove"_s, u"mouseDown"_s, u"mouseUp"_s, u"scroll"_s,
                                       u"keyDown"_s,   u"keyUp"_s,     u"cursorVisibility"_s};
        for (const QString &m : inputMethods) {
            QTest::addRow("%s without arguments", qPrintable(m)) << m << none() << invalid << missing;
            QTest::addRow("%s with a list", qPrintable(m)) << m << QVariant(QVariantList{1, 2}) << invalid << missing;
            QTest::addRow("%s with a text", qPrintable(m)) << m << QVariant(u"x"_s) << invalid << missing;
        }
        QTest::newRow("checkAccessibility without arguments")
            << u"checkAccessibility"_s << none() << QString() << QString();
        QTest::newRow("requestAccessibility with a text")
            << u"requestAccessibility"_s << QVariant(u"x"_s) << QString() << QString();
        QTest::newRow("empty map is enough") << u"mouseMove"_s << QVariant(QVariantMap{}) << QString() << QString();

        const QString badRect = u"Invalid target rect"_s;
        QTest::newRow("rect without arguments") << u"setTargetRect"_s << none() << invalid << missing;
        QTest::newRow("rect without height")
            << u"setTargetRect"_s
            << QVariant(QVariantMap{{u"x"_s, 0}, {u"y"_s, 0}, {u"width"_s, 10}}) << invalid << badRect;
        QTest::newRow("rect of zero width")
            << u"setTargetRect"_s << QVariant(rectArgs(0, 0, 0, 10)) << invalid << badRect;
        QTest::newRow("rect with NaN")
            << u"setTargetRect"_s << QVariant(rectArgs(std::numeric_limits<double>::quiet_NaN(), 0, 10, 10))
            << invalid << badRect;
        QTest::newRow("rect far away") << u"setTargetRect"_s << QVariant(rectArgs(5e6, 0, 10, 10)) << invalid
                                       << badRect;
        QTest::newRow("rect with text")
            << u"setTargetRect"_s
            << QVariant(QVariantMap{{u"x"_s, u"0"_s}, {u"y"_s, 0}, {u"width"_s, 10}, {u"height"_s, 10}})
            << invalid << badRect;
    }

    void argumentErrors()
    {
        QFETCH(QString, method);
        QFETCH(QVariant, args);
        QFETCH(QString, code);
        QFETCH(QString, message);

        const MethodResult result = call(method, args);
        if (code.isEmpty()) {
            QVERIFY(result.isSuccess());
            return;
        }
        QVERIFY(result.isError());
        QCOMPARE(result.errorCode, code);
        QCOMPARE(result.errorMessage, message);
        QVERIFY(!result.errorDetails.isValid());
        QVERIFY(m_log.isEmpty());
        QVERIFY(!m_core->targetRect());
    }

    void answers()
    {
        QCOMPARE(call(u"checkAccessibility"_s).value, QVariant(true));
        QCOMPARE(call(u"requestAccessibility"_s).value, QVariant(true));
        QCOMPARE(call(u"noSuchMethod"_s, QVariantMap{}).kind, MethodResult::Kind::NotImplemented);

        QVERIFY(call(u"cursorVisibility"_s, QVariantMap{{u"visible"_s, false}}).isSuccess());
        QVERIFY(call(u"cursorVisibility"_s, QVariantMap{}).isSuccess()); // absent: show
        QVERIFY(call(u"releaseAll"_s).isSuccess());
        QCOMPARE(m_log, QStringList({u"cursor hidden"_s, u"cursor shown"_s, u"release all"_s}));

        // A backend that cannot post reports it instead of claiming success.
        m_backend->fail = true;
        QCOMPARE(call(u"mouseMove"_s, QVariantMap{}).errorCode, InputInjectorCore::kPostFailedCode);
        QCOMPARE(call(u"keyDown"_s, QVariantMap{{u"key"_s, u"a"_s}}).errorCode,
                 InputInjectorCore::kPostFailedCode);
        QCOMPARE(call(u"checkAccessibility"_s).value, QVariant(false));
    }

    void coordinates_data()
    {
        QTest::addColumn<QRectF>("screen"); // the backend's main screen
        QTest::addColumn<QVariant>("target"); // QRectF or none
        QTest::addColumn<QVariantMap>("args");
        QTest::addColumn<QString>("expected");

        const QRectF mac(0, 0, 1440, 900);
        const auto xy = [](const QVariant &x, const QVariant &y) {
            return QVariantMap{{u"x"_s, x}, {u"y"_s, y}};
        };
        const QVariant window(QRectF(100, 200, 400, 300));
        const QVariant secondMonitor(QRectF(1920, 0, 1280, 1024));

        QTest::newRow("main screen centre") << mac << none() << xy(0.5, 0.5) << u"720,450"_s;
        QTest::newRow("main screen, not clamped") << mac << none() << xy(-0.5, 2.0) << u"-720,1800"_s;
        QTest::newRow("main screen edge") << mac << none() << xy(1, 1) << u"1440,900"_s;
        QTest::newRow("main screen at an offset")
            << QRectF(1920, 0, 1280, 1024) << none() << xy(0.5, 0.5) << u"2560,512"_s;
        QTest::newRow("no main screen") << QRectF() << none() << xy(0.5, 0.5) << u"960,540"_s;
        QTest::newRow("absent position") << mac << none() << QVariantMap{} << u"0,0"_s;
        QTest::newRow("position as text") << mac << none() << xy(u"0.5"_s, 0.5) << u"0,450"_s;
        QTest::newRow("NaN position") << mac << none() << xy(std::numeric_limits<double>::quiet_NaN(), 0.5)
                                      << u"0,450"_s;
        QTest::newRow("absurd position bounded") << mac << none() << xy(1e300, -1e300) << u"1e+06,-1e+06"_s;

        QTest::newRow("window centre") << mac << window << xy(0.5, 0.5) << u"300,350"_s;
        QTest::newRow("window origin") << mac << window << xy(0, 0) << u"100,200"_s;
        QTest::newRow("window far edge stays inside") << mac << window << xy(1, 1) << u"499,499"_s;
        QTest::newRow("outside the window is clamped") << mac << window << xy(-1, 2) << u"100,499"_s;
        QTest::newRow("second monitor") << mac << secondMonitor << xy(0.25, 0.5) << u"2240,512"_s;
    }

    void coordinates()
    {
        QFETCH(QRectF, screen);
        QFETCH(QVariant, target);
        QFETCH(QVariantMap, args);
        QFETCH(QString, expected);

        makeCore(screen);
        if (target.isValid()) {
            const QRectF r = target.toRectF();
            QVERIFY(call(u"setTargetRect"_s, rectArgs(r.x(), r.y(), r.width(), r.height())).isSuccess());
            QVERIFY(m_core->targetRect() == r);
        }
        QVERIFY(call(u"mouseMove"_s, args).isSuccess());
        args.insert(u"button"_s, 2);
        QVERIFY(call(u"mouseDown"_s, args).isSuccess());
        QCOMPARE(m_log, QStringList({u"move "_s + expected, u"right down "_s + expected}));
    }

    void clearingTheTargetReturnsToTheMainScreen()
    {
        QVERIFY(call(u"setTargetRect"_s, rectArgs(100, 200, 400, 300)).isSuccess());
        QVERIFY(call(u"setTargetRect"_s, rectArgs(0, 0, 0, 0)).isError()); // a bad rect keeps the old one
        QVERIFY(call(u"mouseMove"_s, QVariantMap{{u"x"_s, 0.5}, {u"y"_s, 0.5}}).isSuccess());
        QVERIFY(call(u"clearTargetRect"_s).isSuccess());
        QVERIFY(!m_core->targetRect());
        QVERIFY(call(u"mouseMove"_s, QVariantMap{{u"x"_s, 0.5}, {u"y"_s, 0.5}}).isSuccess());
        QCOMPARE(m_log, QStringList({u"move 300,350"_s, u"move 720,450"_s}));
    }
};

QTEST_GUILESS_MAIN(TestInjectorCore)
#include "tst_injector_core.moc"
