// The injector end to end on a real X server (Xvfb): calls go through a
// window's messenger and the input-injector channel into the plugin and its
// XTest backend; a second X connection watches where the pointer is, which
// events reach a window of its own and which keys are still held.
#include "runner/injector/InputInjectorPlugin.h"
#include "runner/injector/KeyCodeTables.h"
#include "runner/injector/linux/X11InjectorBackend.h"

#include "platform/BinaryMessenger.h"
#include "platform/MethodChannel.h"

#include <QtTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <memory>
#include <optional>

using namespace zuno::runner;
using namespace Qt::Literals::StringLiterals;
using zuno::platform::BinaryMessenger;
using zuno::platform::MethodChannel;
using zuno::platform::MethodResult;

namespace {

constexpr int kWinX = 100, kWinY = 100, kWinW = 400, kWinH = 300;

QVariantMap rectArgs(double x, double y, double w, double h)
{
    return {{u"x"_s, x}, {u"y"_s, y}, {u"width"_s, w}, {u"height"_s, h}};
}

QVariantMap keyArgs(const QString &key, const QVariant &keyCode = {}, bool ctrl = false, bool alt = false,
                    bool shift = false)
{
    return {{u"key"_s, key}, {u"keyCode"_s, keyCode}, {u"ctrl"_s, ctrl}, {u"alt"_s, alt}, {u"shift"_s, shift}};
}

} // namespace

class TestInjectorX11 : public QObject {
    Q_OBJECT

    Display *m_x = nullptr; // the observer's own connection
    Window m_window = 0;
    std::unique_ptr<BinaryMessenger> m_messenger;
    std::unique_ptr<MethodChannel> m_channel;

    MethodResult call(const QString &method, const QVariant &args = {}, MethodChannel *channel = nullptr)
    {
        auto result = std::make_shared<std::optional<MethodResult>>();
        (channel ? channel : m_channel.get())->invokeMethod(method, args, [result](const MethodResult &r) {
            *result = r;
        });
        if (!QTest::qWaitFor([&] { return result->has_value(); }, 5000))
            return MethodResult::error(u"TEST_TIMEOUT"_s);
        return **result;
    }

    QPoint pointer()
    {
        Window root, child;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(m_x, DefaultRootWindow(m_x), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return {rx, ry};
    }

    unsigned pointerButtons()
    {
        Window root, child;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(m_x, DefaultRootWindow(m_x), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return mask & (Button1Mask | Button2Mask | Button3Mask);
    }

    // Keycodes the server reports as held.
    QList<int> heldKeys()
    {
        char keymap[32] = {};
        XQueryKeymap(m_x, keymap);
        QList<int> held;
        for (int code = 0; code < 256; ++code) {
            if (keymap[code / 8] & (1 << (code % 8)))
                held.append(code);
        }
        return held;
    }

    int keycode(KeySym sym) { return XKeysymToKeycode(m_x, sym); }

    // Events that reached the test window, in order, waiting until `count`
    // of `type` have arrived (or a few seconds passed).
    QList<XEvent> eventsUntil(int type, int count = 1)
    {
        QList<XEvent> events;
        int seen = 0;
        (void)QTest::qWaitFor(
            [&] {
                XSync(m_x, False);
                while (XPending(m_x)) {
                    XEvent ev;
                    XNextEvent(m_x, &ev);
                    events.append(ev);
                    if (ev.type == type)
                        ++seen;
                }
                return seen >= count;
            },
            5000);
        return events;
    }

    static QList<XEvent> ofType(const QList<XEvent> &events, int type)
    {
        QList<XEvent> out;
        for (const XEvent &ev : events) {
            if (ev.type == type)
                out.append(ev);
        }
        return out;
    }

    void drainEvents()
    {
        XSync(m_x, False);
        while (XPending(m_x)) {
            XEvent ev;
            XNextEvent(m_x, &ev);
        }
    }

private slots:
    void initTestCase()
    {
        m_x = XOpenDisplay(nullptr);
        QVERIFY2(m_x, "needs an X display (run under Xvfb)");

        m_window = XCreateSimpleWindow(m_x, DefaultRootWindow(m_x), kWinX, kWinY, kWinW, kWinH, 0, 0, 0);
        XSelectInput(m_x, m_window,
                     ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        XMapRaised(m_x, m_window);
        XSync(m_x, False);
        QVERIFY(!ofType(eventsUntil(MapNotify), MapNotify).isEmpty());
        XSetInputFocus(m_x, m_window, RevertToParent, CurrentTime);
        XSync(m_x, False);

        m_messenger = std::make_unique<BinaryMessenger>();
        InputInjectorPlugin::registerWith(m_messenger.get());
        m_channel = std::make_unique<MethodChannel>(m_messenger.get(), InputInjectorPlugin::channelName());
    }

    void cleanupTestCase()
    {
        m_channel.reset();
        m_messenger.reset();
        if (m_x)
            XCloseDisplay(m_x);
    }

    void init()
    {
        QVERIFY(call(u"clearTargetRect"_s).isSuccess());
        drainEvents();
    }

    void accessibilityAnswersWhetherXTestIsUsable()
    {
        QCOMPARE(call(u"checkAccessibility"_s).value, QVariant(true));
        QCOMPARE(call(u"requestAccessibility"_s).value, QVariant(true));
    }

    void everyKnownKeyHasAKeyOnTheServer()
    {
        QList<int> codes = KeyCodeTables::singleCharMap().values() + KeyCodeTables::namedKeyMap().values()
            + KeyCodeTables::fallbackKeyMap().values();
        for (const int code : std::as_const(codes)) {
            const std::optional<unsigned long> sym = X11InjectorBackend::keysymFor(code);
            QVERIFY2(sym, qPrintable(QStringLiteral("no key symbol for code %1").arg(code)));
            QVERIFY2(keycode(KeySym(*sym)) != 0, qPrintable(QStringLiteral("code %1 not on the keymap").arg(code)));
        }
    }

    void pointerMovesToTheMappedPosition_data()
    {
        QTest::addColumn<QVariant>("target");
        QTest::addColumn<double>("fx");
        QTest::addColumn<double>("fy");
        QTest::addColumn<QPoint>("expected");

        QTest::newRow("main screen centre") << QVariant() << 0.5 << 0.5 << QPoint(960, 540);
        QTest::newRow("main screen quarter") << QVariant() << 0.25 << 0.75 << QPoint(480, 810);
        QTest::newRow("shared window") << QVariant(QRectF(kWinX, kWinY, kWinW, kWinH)) << 0.5 << 0.5
                                       << QPoint(300, 250);
        QTest::newRow("shared window far corner") << QVariant(QRectF(kWinX, kWinY, kWinW, kWinH)) << 1.0 << 1.0
                                                  << QPoint(499, 399);
        QTest::newRow("right half as a monitor") << QVariant(QRectF(960, 0, 960, 1080)) << 0.5 << 0.5
                                                 << QPoint(1440, 540);
    }

    void pointerMovesToTheMappedPosition()
    {
        QFETCH(QVariant, target);
        QFETCH(double, fx);
        QFETCH(double, fy);
        QFETCH(QPoint, expected);

        if (target.isValid()) {
            const QRectF r = target.toRectF();
            QVERIFY(call(u"setTargetRect"_s, rectArgs(r.x(), r.y(), r.width(), r.height())).isSuccess());
        }
        const MethodResult r = call(u"mouseMove"_s, QVariantMap{{u"x"_s, fx}, {u"y"_s, fy}});
        QVERIFY2(r.isSuccess(), qPrintable(r.errorCode));
        QTRY_COMPARE(pointer(), expected);
    }

    void clicksReachTheWindowUnderThePointer_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("xButton");
        QTest::newRow("main") << 0 << 1;
        QTest::newRow("middle is a left click") << 1 << 1;
        QTest::newRow("secondary") << 2 << 3;
    }

    void clicksReachTheWindowUnderThePointer()
    {
        QFETCH(int, button);
        QFETCH(int, xButton);

        QVERIFY(call(u"setTargetRect"_s, rectArgs(kWinX, kWinY, kWinW, kWinH)).isSuccess());
        const QVariantMap args{{u"x"_s, 0.25}, {u"y"_s, 0.5}, {u"button"_s, button}};
        QVERIFY(call(u"mouseDown"_s, args).isSuccess());
        QVERIFY(call(u"mouseUp"_s, args).isSuccess());

        const QList<XEvent> events = eventsUntil(ButtonRelease);
        const QList<XEvent> presses = ofType(events, ButtonPress);
        const QList<XEvent> releases = ofType(events, ButtonRelease);
        QCOMPARE(presses.size(), 1);
        QCOMPARE(releases.size(), 1);
        QCOMPARE(int(presses[0].xbutton.button), xButton);
        QCOMPARE(QPoint(presses[0].xbutton.x, presses[0].xbutton.y), QPoint(100, 150));
        QCOMPARE(int(releases[0].xbutton.button), xButton);
        QCOMPARE(pointerButtons(), 0u);
    }

    void wheelBecomesButtonClicks_data()
    {
        QTest::addColumn<QVariantMap>("args");
        QTest::addColumn<int>("xButton");
        QTest::addColumn<int>("clicks");
        QTest::newRow("one notch down") << QVariantMap{{u"dy"_s, 1.0}} << 5 << 3;
        QTest::newRow("two notches up") << QVariantMap{{u"dy"_s, -2.0}} << 4 << 6;
        QTest::newRow("one notch right") << QVariantMap{{u"dx"_s, 1.0}} << 7 << 3;
        QTest::newRow("one notch left") << QVariantMap{{u"dx"_s, -1.0}} << 6 << 3;
    }

    void wheelBecomesButtonClicks()
    {
        QFETCH(QVariantMap, args);
        QFETCH(int, xButton);
        QFETCH(int, clicks);

        QVERIFY(call(u"setTargetRect"_s, rectArgs(kWinX, kWinY, kWinW, kWinH)).isSuccess());
        QVERIFY(call(u"mouseMove"_s, QVariantMap{{u"x"_s, 0.5}, {u"y"_s, 0.5}}).isSuccess());
        const MethodResult r = call(u"scroll"_s, args);
        QVERIFY2(r.isSuccess(), qPrintable(r.errorCode));
        const QList<XEvent> presses = ofType(eventsUntil(ButtonPress, clicks), ButtonPress);
        QCOMPARE(presses.size(), clicks);
        for (const XEvent &ev : presses)
            QCOMPARE(int(ev.xbutton.button), xButton);
    }

    void absurdScrollIsBoundedNotFatal()
    {
        QVERIFY(call(u"setTargetRect"_s, rectArgs(kWinX, kWinY, kWinW, kWinH)).isSuccess());
        QVERIFY(call(u"mouseMove"_s, QVariantMap{{u"x"_s, 0.5}, {u"y"_s, 0.5}}).isSuccess());
        QVERIFY(call(u"scroll"_s, QVariantMap{{u"dy"_s, 1e300}}).isSuccess());
        QVERIFY(call(u"scroll"_s, QVariantMap{{u"dy"_s, std::numeric_limits<double>::quiet_NaN()}}).isSuccess());
        QCOMPARE(ofType(eventsUntil(ButtonRelease, 120), ButtonPress).size(), 120);
    }

    void keysReachTheFocusedWindowAndModifiersAreReleased_data()
    {
        QTest::addColumn<QVariantMap>("args");
        QTest::addColumn<int>("keysym");
        QTest::addColumn<int>("mask"); // modifier state the press must carry

        QTest::newRow("a") << keyArgs(u"a"_s) << int(XK_a) << 0;
        QTest::newRow("A with shift") << keyArgs(u"A"_s, {}, false, false, true) << int(XK_a) << int(ShiftMask);
        QTest::newRow("c with ctrl") << keyArgs(u"c"_s, {}, true) << int(XK_c) << int(ControlMask);
        QTest::newRow("x with all three") << keyArgs(u"x"_s, {}, true, true, true) << int(XK_x)
                                          << int(ShiftMask | ControlMask | Mod1Mask);
        QTest::newRow("Enter") << keyArgs(u"Enter"_s) << int(XK_Return) << 0;
        QTest::newRow("F5") << keyArgs(u"F5"_s) << int(XK_F5) << 0;
        QTest::newRow("Arrow Left with alt") << keyArgs(u"Arrow Left"_s, {}, false, true) << int(XK_Left)
                                             << int(Mod1Mask);
        QTest::newRow("identifier fallback") << keyArgs(u"ab"_s, QVariant(Q_INT64_C(0x100070029))) << int(XK_Escape)
                                             << 0;
        QTest::newRow("space") << keyArgs(u" "_s) << int(XK_space) << 0;
    }

    void keysReachTheFocusedWindowAndModifiersAreReleased()
    {
        QFETCH(QVariantMap, args);
        QFETCH(int, keysym);
        QFETCH(int, mask);

        const MethodResult down = call(u"keyDown"_s, args);
        QVERIFY2(down.isSuccess(), qPrintable(down.errorCode));
        const int code = keycode(KeySym(keysym));
        // The key stays down until its release; its modifiers do not.
        QTRY_COMPARE(heldKeys(), QList<int>{code});

        QVERIFY(call(u"keyUp"_s, args).isSuccess());
        QTRY_VERIFY(heldKeys().isEmpty());

        const QList<XEvent> events = eventsUntil(KeyRelease);
        XEvent press{};
        bool found = false;
        for (const XEvent &ev : ofType(events, KeyPress)) {
            if (int(ev.xkey.keycode) == code) {
                press = ev;
                found = true;
            }
        }
        QVERIFY2(found, "the key press did not reach the window");
        QCOMPARE(int(press.xkey.state & (ShiftMask | ControlMask | Mod1Mask)), mask);
    }

    void modifiersTheViewerHoldsStayHeld()
    {
        const int shiftL = keycode(XK_Shift_L);
        QVERIFY(call(u"keyDown"_s, keyArgs(u"Shift Left"_s, {}, false, false, true)).isSuccess());
        QTRY_COMPARE(heldKeys(), QList<int>{shiftL});
        QVERIFY(call(u"keyDown"_s, keyArgs(u"B"_s, {}, false, false, true)).isSuccess());
        QVERIFY(call(u"keyUp"_s, keyArgs(u"B"_s)).isSuccess());
        QCOMPARE(heldKeys(), QList<int>{shiftL});
        QVERIFY(call(u"keyUp"_s, keyArgs(u"Shift Left"_s)).isSuccess());
        QTRY_VERIFY(heldKeys().isEmpty());
    }

    void unknownKeysPressNothing()
    {
        const MethodResult r = call(u"keyDown"_s, keyArgs(u"\u00fc"_s));
        QCOMPARE(r.errorCode, u"UNKNOWN_KEY"_s);
        QVERIFY(heldKeys().isEmpty());
    }

    void cursorVisibility()
    {
        QVERIFY(call(u"cursorVisibility"_s, QVariantMap{{u"visible"_s, false}}).isSuccess());
        QVERIFY(call(u"cursorVisibility"_s, QVariantMap{{u"visible"_s, false}}).isSuccess());
        QVERIFY(call(u"cursorVisibility"_s, QVariantMap{{u"visible"_s, true}}).isSuccess());
        QVERIFY(call(u"cursorVisibility"_s, QVariantMap{{u"visible"_s, true}}).isSuccess());
    }

    void closingAWindowReleasesWhatItsInjectorHolds()
    {
        auto messenger = std::make_unique<BinaryMessenger>();
        InputInjectorPlugin::registerWith(messenger.get());
        MethodChannel channel(messenger.get(), InputInjectorPlugin::channelName());

        QVERIFY(call(u"keyDown"_s, keyArgs(u"Control Left"_s), &channel).isSuccess());
        QVERIFY(call(u"mouseDown"_s, QVariantMap{{u"x"_s, 0.5}, {u"y"_s, 0.5}}, &channel).isSuccess());
        QTRY_COMPARE(heldKeys(), QList<int>{keycode(XK_Control_L)});
        QTRY_COMPARE(pointerButtons(), unsigned(Button1Mask));

        messenger.reset(); // the plugin goes with its window's messenger
        QTRY_VERIFY(heldKeys().isEmpty());
        QTRY_COMPARE(pointerButtons(), 0u);
    }
};

QTEST_GUILESS_MAIN(TestInjectorX11)
#include "tst_injector_x11.moc"
