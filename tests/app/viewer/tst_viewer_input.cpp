// Input capture of the video area: positions, sizes and settings against the
// messages produced.
#include "Features/Remote/Presentation/Viewer/ViewerInputCapture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace zuno;

namespace {

// Collects what the capture sends on each channel and counts copy and paste requests. Time comes
// from `nowUs`, in microseconds starting at one second, which tests move forward by hand.
struct Harness {
    QStringList reliable;
    QStringList realtime;
    int copies = 0;
    int pasteRequests = 0;
    qint64 nowUs = 1'000'000;
    // Sinks in order: reliable channel, realtime channel, local copy, paste request.
    ViewerInputCapture capture{ViewerInputCapture::Sinks{
        [this](const QString &m) { reliable << m; },
        [this](const QString &m) { realtime << m; },
        [this]() { ++copies; },
        [this]() {
            ++pasteRequests;
            // The paste sink reports success every time.
            return true;
        },
    }};

    // By default the view is 1000 by 500 and the video size is unknown.
    Harness(ViewerSessionWorkingCopies settings = {}, QSizeF view = {1000, 500}, QSize video = {})
    {
        capture.setSettings(settings);
        capture.setViewSize(view);
        capture.setVideoSize(video);
        capture.setClock([this]() { return nowUs; });
    }
};

QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

ViewerSessionWorkingCopies withSettings(const ViewerSessionSettingsChange &change)
{
    // Applies only the fields in `change` on top of the default settings.
    return ViewerSessionWorkingCopies::from(*ViewerSessionSettings::defaults()->copyWith(change));
}

} // namespace

class TestViewerInput : public QObject {
    Q_OBJECT
private slots:
    void activeRectAndClick_data()
    {
        QTest::addColumn<QSizeF>("view");
        QTest::addColumn<QSize>("video");
        QTest::addColumn<bool>("contain");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QPointF>("click");
        QTest::addColumn<QPointF>("sent");
        // Unknown video size: the whole view is active, so (250, 125) in 1000 by 500 becomes
        // (0.25, 0.25).
        QTest::newRow("video unknown") << QSizeF(1000, 500) << QSize() << true << QRectF(0, 0, 1000, 500)
                                       << QPointF(250, 125) << QPointF(0.25, 0.25);
        // Empty view: a unit rect is used and y = 2 is clamped to 1.
        QTest::newRow("not laid out") << QSizeF() << QSize(1920, 1080) << true << QRectF(0, 0, 1, 1)
                                      << QPointF(0.5, 2) << QPointF(0.5, 1);
        // Contain: 1920 by 1080 scaled to width 1000 is 562.5 high, centred at (1000 - 562.5) / 2
        // = 218.75; the click at y 200 lies above the rect and is clamped to 0.
        QTest::newRow("contain wide video") << QSizeF(1000, 1000) << QSize(1920, 1080) << true
                                            << QRectF(QPointF(0, 218.75), QPointF(1000, 781.25))
                                            << QPointF(500, 200) << QPointF(0.5, 0);
        QTest::newRow("cover wide video") << QSizeF(1000, 1000) << QSize(1920, 1080) << false
                                          << QRectF(QPointF(218.75, 0), QPointF(781.25, 1000))
                                          << QPointF(218.75, 500) << QPointF(0, 0.5);
        // Contain: a square video in a 1000 by 500 view is 500 wide, centred at x 250, so the view
        // centre maps to (0.5, 0.5).
        QTest::newRow("contain tall video") << QSizeF(1000, 500) << QSize(500, 500) << true
                                            << QRectF(250, 0, 500, 500) << QPointF(500, 250) << QPointF(0.5, 0.5);
        // A click on the bottom-right corner of the active rect maps to (1, 1).
        QTest::newRow("cover tall video") << QSizeF(1000, 500) << QSize(500, 500) << false
                                          << QRectF(QPointF(0, 125), QPointF(1000, 375)) << QPointF(1000, 375)
                                          << QPointF(1, 1);
    }
    void activeRectAndClick()
    {
        QFETCH(QSizeF, view);
        QFETCH(QSize, video);
        QFETCH(bool, contain);
        QFETCH(QRectF, rect);
        QFETCH(QPointF, click);
        QFETCH(QPointF, sent);
        Harness h(withSettings({.fitContain = contain}), view, video);
        QCOMPARE(h.capture.activeVideoRect(), rect);
        h.capture.handlePointerDown(click, Qt::LeftButton);
        QCOMPARE(h.reliable.size(), 1);
        const QJsonObject down = json(h.reliable.first());
        QCOMPARE(down.value(QLatin1String("type")).toString(), QStringLiteral("mouseDown"));
        QCOMPARE(down.value(QLatin1String("x")).toDouble(), sent.x());
        QCOMPARE(down.value(QLatin1String("y")).toDouble(), sent.y());
        QCOMPARE(down.value(QLatin1String("button")).toInt(), 0);
        // The absolute move queued before the button goes out on the realtime channel.
        QCOMPARE(h.realtime.size(), 1);
        QCOMPARE(json(h.realtime.first()).value(QLatin1String("type")).toString(), QStringLiteral("mouseMove"));
    }

    // The speed scales the distance from the centre (0.5, 0.5), and the result is clamped to 0..1.
    void pointerSpeed_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<QPointF>("in");
        QTest::addColumn<QPointF>("out");
        // 0.5 + 0.4 * 1.5 = 1.1, clamped to 1.0.
        QTest::newRow("1.5 edge clamps") << 1.5 << QPointF(0.9, 0.5) << QPointF(1.0, 0.5);
        // 0.5 + 0.1 * 1.5 = 0.65.
        QTest::newRow("1.5 near centre") << 1.5 << QPointF(0.6, 0.5) << QPointF(0.65, 0.5);
        // 0.5 - 0.5 * 0.7 = 0.15 and 0.5 + 0.5 * 0.7 = 0.85.
        QTest::newRow("0.7 pulls in") << 0.7 << QPointF(0.0, 1.0) << QPointF(0.15, 0.85);
        // Scaling would move x to 0.9002, far beyond the 1e-9 tolerance, so a factor this close to
        // 1 must leave the point exactly as it is.
        QTest::newRow("1.0005 unchanged") << 1.0005 << QPointF(0.9, 0.1) << QPointF(0.9, 0.1);
    }
    void pointerSpeed()
    {
        QFETCH(double, speed);
        QFETCH(QPointF, in);
        QFETCH(QPointF, out);
        Harness h(withSettings({.pointerSpeed = speed}));
        const QPointF p = h.capture.applyPointerSpeed(in);
        QVERIFY2(std::abs(p.x() - out.x()) < 1e-9 && std::abs(p.y() - out.y()) < 1e-9,
                 qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
    }

    void buttons_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("code");
        QTest::newRow("left") << int(Qt::LeftButton) << 0;
        QTest::newRow("right") << int(Qt::RightButton) << 2;
        QTest::newRow("middle") << int(Qt::MiddleButton) << 1;
        QTest::newRow("back") << int(Qt::BackButton) << 3;
        QTest::newRow("forward") << int(Qt::ForwardButton) << 4;
        // With two buttons held, right is reported rather than middle.
        QTest::newRow("right wins over middle") << int(Qt::RightButton | Qt::MiddleButton) << 2;
    }
    void buttons()
    {
        QFETCH(int, buttons);
        QFETCH(int, code);
        Harness h;
        h.capture.handlePointerDown({10, 10}, Qt::MouseButtons(buttons));
        // The up event no longer holds the button: the remembered one is used.
        h.capture.handlePointerUp({20, 20}, Qt::NoButton);
        QCOMPARE(h.reliable.size(), 2);
        QCOMPARE(json(h.reliable[0]).value(QLatin1String("button")).toInt(), code);
        QCOMPARE(json(h.reliable[1]).value(QLatin1String("type")).toString(), QStringLiteral("mouseUp"));
        QCOMPARE(json(h.reliable[1]).value(QLatin1String("button")).toInt(), code);
    }

    // The movement threshold lies between 0.0002 and 0.00025 per axis, and the send window is 6 ms
    // (6000 µs on the clock).
    void coalescing()
    {
        Harness h;
        // First move goes out at once.
        h.capture.queueMouseMove(0.1, 0.1);
        QCOMPARE(h.realtime.size(), 1);
        QVERIFY(h.capture.flushTimerActive());
        // Below the threshold on both axes: dropped.
        h.capture.queueMouseMove(0.1 + 0.0002, 0.1 - 0.0002);
        QCOMPARE(h.realtime.size(), 1);
        // Within 6 ms: held, the newest position wins.
        h.nowUs += 1000;
        h.capture.queueMouseMove(0.2, 0.2);
        h.capture.queueMouseMove(0.3, 0.3);
        QCOMPARE(h.realtime.size(), 1);
        h.nowUs += 1000;
        // At 2 ms after the first send, the tick sends the held position 0.3.
        h.capture.flushTick();
        QCOMPARE(h.realtime.size(), 2);
        QCOMPARE(json(h.realtime.last()).value(QLatin1String("x")).toDouble(), 0.3);
        // Nothing pending and less than 6 ms since the last send: the timer stays.
        h.nowUs += 5999;
        h.capture.flushTick();
        QVERIFY(h.capture.flushTimerActive());
        h.nowUs += 1;
        h.capture.flushTick();
        QVERIFY(!h.capture.flushTimerActive());
        // 6 ms after the last send a move goes out at once again.
        h.capture.queueMouseMove(0.4, 0.4);
        QCOMPARE(h.realtime.size(), 3);
        // A stop forgets the last position: the same position is sent again.
        h.nowUs += 10000;
        h.capture.forgetMoves();
        h.capture.queueMouseMove(0.4, 0.4);
        QCOMPARE(h.realtime.size(), 4);
        // One axis over the threshold is enough.
        h.nowUs += 10000;
        h.capture.queueMouseMove(0.4, 0.4 + 0.00025);
        QCOMPARE(h.realtime.size(), 5);
    }

    void relativeMode()
    {
        // Relative deltas are divided by the view size and scaled by the sensitivity: 10 / 1000 *
        // 2 = 0.02 and -5 / 500 * 2 = -0.02.
        Harness h(withSettings({.relativeMouseMode = true, .relativePointerSensitivity = 2.0}), {1000, 500});
        h.capture.handlePointerMove({10, -5}, {500, 250});
        QCOMPARE(h.realtime.size(), 1);
        const QJsonObject m = json(h.realtime.first());
        QCOMPARE(m.value(QLatin1String("type")).toString(), QStringLiteral("mouseMoveRelative"));
        QCOMPARE(m.value(QLatin1String("dx")).toDouble(), 0.02);
        QCOMPARE(m.value(QLatin1String("dy")).toDouble(), -0.02);
        // Tiny deltas are dropped; no coalescing timer in relative mode.
        h.capture.handlePointerMove({0.02, 0.01}, {500, 250});
        QCOMPARE(h.realtime.size(), 1);
        QVERIFY(!h.capture.flushTimerActive());
        // Clicks still carry absolute positions.
        h.capture.handlePointerDown({250, 125}, Qt::LeftButton);
        QCOMPARE(json(h.reliable.first()).value(QLatin1String("x")).toDouble(), 0.25);
    }

    // The step is delta / 120 times the sensitivity, raised to at least 0.08 in size and clamped
    // to 8: 12 / 120 * 0.5 = 0.05 becomes 0.08, -2000 / 120 = -16.7 becomes -8, and 0 stays 0.
    void wheel_data()
    {
        QTest::addColumn<double>("delta");
        QTest::addColumn<double>("sensitivity");
        QTest::addColumn<double>("step");
        QTest::newRow("small raised") << 12.0 << 0.5 << 0.08;
        QTest::newRow("small negative raised") << -1.0 << 1.0 << -0.08;
        QTest::newRow("clamped") << -2000.0 << 1.0 << -8.0;
        QTest::newRow("notch") << 120.0 << 1.0 << 1.0;
        QTest::newRow("zero") << 0.0 << 3.0 << 0.0;
    }
    void wheel()
    {
        QFETCH(double, delta);
        QFETCH(double, sensitivity);
        QFETCH(double, step);
        Harness h(withSettings({.scrollSensitivity = sensitivity}));
        h.capture.handleWheel({0, delta});
        QCOMPARE(h.realtime.size(), 1);
        const QJsonObject m = json(h.realtime.first());
        QCOMPARE(m.value(QLatin1String("type")).toString(), QStringLiteral("scroll"));
        QCOMPARE(m.value(QLatin1String("dx")).toDouble(), 0.0);
        QCOMPARE(m.value(QLatin1String("dy")).toDouble(), step);
        // Qt: wheel away from the user is +120 and means scrolling up.
        QCOMPARE(ViewerInputCapture::wheelDeltaFromQt({0, 120}, {}), QPointF(0, -120));
    }

    void keyLabels_data()
    {
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<quint32>("keysym");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<qint64>("keyCode");
        // The digit row shows that the code for such keys is the character itself.
        QTest::newRow("letter") << int(Qt::Key_C) << 0u << QStringLiteral("C") << qint64(99);
        QTest::newRow("digit") << int(Qt::Key_5) << 0u << QStringLiteral("5") << qint64('5');
        QTest::newRow("return") << int(Qt::Key_Return) << 0u << QStringLiteral("Enter") << 0x100070028LL;
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << 0u << QStringLiteral("Enter") << 0x100070025LL;
        QTest::newRow("escape") << int(Qt::Key_Escape) << 0u << QStringLiteral("Escape") << 0x100070029LL;
        QTest::newRow("arrow up") << int(Qt::Key_Up) << 0u << QStringLiteral("Arrow Up") << 0x100070041LL;
        // Keys without their own code use 0x300000000 plus the Qt key value, as Page Down, F5 and
        // Unknown do here.
        QTest::newRow("page down") << int(Qt::Key_PageDown) << 0u << QStringLiteral("Page Down")
                                   << 0x300000000LL + Qt::Key_PageDown;
        // The same Qt key gives left and right variants; only the keysym argument tells them
        // apart.
        QTest::newRow("shift left") << int(Qt::Key_Shift) << 0xffe1u << QStringLiteral("Shift Left") << 8589934850LL;
        QTest::newRow("shift right") << int(Qt::Key_Shift) << 0xffe2u << QStringLiteral("Shift Right")
                                     << 8589934851LL;
        QTest::newRow("control left") << int(Qt::Key_Control) << 0xffe3u << QStringLiteral("Control Left")
                                      << 8589934848LL;
        QTest::newRow("alt left") << int(Qt::Key_Alt) << 0xffe9u << QStringLiteral("Alt Left") << 8589934852LL;
        QTest::newRow("f5") << int(Qt::Key_F5) << 0u << QStringLiteral("F5") << 0x300000000LL + Qt::Key_F5;
        QTest::newRow("unknown") << int(Qt::Key_unknown) << 0u << QStringLiteral("Unknown")
                                 << 0x300000000LL + Qt::Key_unknown;
    }
    void keyLabels()
    {
        QFETCH(int, qtKey);
        QFETCH(quint32, keysym);
        QFETCH(QString, sent);
        QFETCH(qint64, keyCode);
        Harness h;
        // handleKey returns true when the key was consumed.
        QVERIFY(h.capture.handleKey(ViewerKeyboardKeys::fromQt(qtKey, Qt::NoModifier, {}, keysym, true, false)));
        QCOMPARE(h.reliable.size(), 1);
        const QJsonObject m = json(h.reliable.first());
        QCOMPARE(m.value(QLatin1String("type")).toString(), QStringLiteral("keyDown"));
        QCOMPARE(m.value(QLatin1String("key")).toString(), sent);
        QCOMPARE(m.value(QLatin1String("keyCode")).toInteger(), keyCode);
    }

    void normalizeNames()
    {
        // Names are matched without regard to case or spacing variants; an empty name becomes
        // "Unknown" and other names pass through unchanged.
        const QList<std::pair<QString, QString>> rows{
            {QStringLiteral("Return"), QStringLiteral("Enter")},  {QStringLiteral("NUMPAD ENTER"), QStringLiteral("Enter")},
            {QStringLiteral("num enter"), QStringLiteral("Enter")}, {QStringLiteral("Esc"), QStringLiteral("Escape")},
            {QStringLiteral("a"), QStringLiteral("a")},           {QString(), QStringLiteral("Unknown")},
        };
        for (const auto &[in, out] : rows)
            QCOMPARE(ViewerKeyboardKeys::normalizeKeyboardKey(in), out);
    }

    void shortcutsAndRepeats()
    {
        using P = ViewerKeyInput::Phase;
        // Builds a key event without going through fromQt, so modifier flags can be set freely.
        auto key = [](P phase, qint64 code, QString label, bool ctrl, bool shift, bool alt = false) {
            ViewerKeyInput k;
            k.phase = phase;
            k.keyCode = code;
            k.label = std::move(label);
            k.ctrl = ctrl;
            k.shift = shift;
            k.alt = alt;
            return k;
        };
        Harness h;
        // Control + Shift + C: copy, nothing sent; the release still goes out.
        QVERIFY(h.capture.handleKey(key(P::Down, 'c', QStringLiteral("C"), true, true)));
        QCOMPARE(h.copies, 1);
        QVERIFY(h.reliable.isEmpty());
        QVERIFY(h.capture.handleKey(key(P::Up, 'c', QStringLiteral("C"), true, true)));
        QCOMPARE(h.reliable.size(), 1);
        QCOMPARE(json(h.reliable.last()).value(QLatin1String("type")).toString(), QStringLiteral("keyUp"));
        // Control + Shift + V: one paste request, nothing sent.
        QVERIFY(h.capture.handleKey(key(P::Down, 'v', QStringLiteral("V"), true, true)));
        QCOMPARE(h.pasteRequests, 1);
        QCOMPARE(h.reliable.size(), 1);
        // Control + V: request and the keys.
        QVERIFY(h.capture.handleKey(key(P::Down, 'v', QStringLiteral("V"), true, false)));
        QCOMPARE(h.pasteRequests, 2);
        QCOMPARE(h.reliable.size(), 2);
        const QJsonObject down = json(h.reliable.last());
        QCOMPARE(down.value(QLatin1String("key")).toString(), QStringLiteral("V"));
        QCOMPARE(down.value(QLatin1String("ctrl")).toBool(), true);
        QCOMPARE(down.value(QLatin1String("shift")).toBool(), false);
        // Repeats are never sent; consumed only with a modifier while suppression is on.
        QVERIFY(!h.capture.handleKey(key(P::Repeat, 'a', QStringLiteral("A"), false, false)));
        QVERIFY(h.capture.handleKey(key(P::Repeat, 'a', QStringLiteral("A"), false, false, true)));
        QCOMPARE(h.reliable.size(), 2);
        // With suppression off, even a repeat held with Control is not consumed.
        Harness loose(withSettings({.suppressLocalShortcuts = false}));
        QVERIFY(!loose.capture.handleKey(key(P::Repeat, 'a', QStringLiteral("A"), true, false)));
        QVERIFY(loose.reliable.isEmpty());
    }

    // The release messages are compared as exact strings, so field order and the order Shift,
    // Control, Alt are part of the output. Their codes equal the left-side codes in keyLabels,
    // with every modifier flag false.
    void focusLossReleasesModifiers()
    {
        Harness h;
        h.capture.handleFocusLost();
        QCOMPARE(h.reliable,
                 QStringList({QStringLiteral("{\"type\":\"keyUp\",\"key\":\"Shift\",\"keyCode\":8589934850,"
                                             "\"ctrl\":false,\"alt\":false,\"shift\":false}"),
                              QStringLiteral("{\"type\":\"keyUp\",\"key\":\"Control\",\"keyCode\":8589934848,"
                                             "\"ctrl\":false,\"alt\":false,\"shift\":false}"),
                              QStringLiteral("{\"type\":\"keyUp\",\"key\":\"Alt\",\"keyCode\":8589934852,"
                                             "\"ctrl\":false,\"alt\":false,\"shift\":false}")}));
    }
};

// The capture is tested without any widgets, so no GUI application object is needed.
QTEST_GUILESS_MAIN(TestViewerInput)
#include "tst_viewer_input.moc"
