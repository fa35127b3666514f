// Time from invokeMethod on the input-injector channel to the event's effect
// on the X server, through the window messenger, the plugin and XTest:
//  - pointer move: until XQueryPointer (on a second connection) reports the
//    mapped position;
//  - key press: until the KeyPress reaches a focused window of our own.
// Also the time until the call's answer arrives back at the caller.
// Prints median, p99 and max in microseconds; asserts nothing.
#include "platform/BinaryMessenger.h"
#include "platform/MethodChannel.h"
#include "runner/injector/InputInjectorPlugin.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using zuno::platform::BinaryMessenger;
using zuno::platform::MethodChannel;
using zuno::platform::MethodResult;
using zuno::runner::InputInjectorPlugin;

namespace {

// Samples of one scenario, in microseconds. effectUs runs from the call to the observed X effect;
// answerUs runs from the call to the reply callback. Each loop iteration pushes one of each, so
// both vectors keep the same length.
struct Figures {
    std::vector<double> effectUs;
    std::vector<double> answerUs;
};

// Nearest-rank percentile over a sorted copy: the index is p*(n-1) rounded and capped at n-1. With
// 1000 samples, p=0.99 gives round(989.01)=989, and p=1.0 gives the maximum. Empty input yields 0.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

// The BENCH lines carry only the effect median and p99. The human-readable row adds the effect
// maximum and the answer figures.
void print(const char *name, const char *key, const Figures &f)
{
    std::printf("BENCH input_%s_us_median=%.1f\nBENCH input_%s_us_p99=%.1f\n", key, percentile(f.effectUs, 0.5), key,
                percentile(f.effectUs, 0.99));
    std::printf("%-28s n=%zu  effect median %8.1f us  p99 %8.1f us  max %8.1f us | answer median %8.1f us  p99 %8.1f us\n",
                name, f.effectUs.size(), percentile(f.effectUs, 0.5), percentile(f.effectUs, 0.99),
                percentile(f.effectUs, 1.0), percentile(f.answerUs, 0.5), percentile(f.answerUs, 0.99));
}

// Returns the root-relative position. The child window, window-relative coordinates and button
// mask are discarded.
QPoint pointer(Display *x)
{
    Window root, child;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(x, DefaultRootWindow(x), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
}

// Drains only events already queued, without blocking, and drops events of other types on the way.
// It returns at the first match, so later events stay queued for the next call.
bool nextEventOfType(Display *x, int type)
{
    while (XPending(x)) {
        XEvent ev;
        XNextEvent(x, &ev);
        if (ev.type == type)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for non-numeric text, so a bad argument becomes the minimum of 10 samples.
    const int count = argc > 1 ? std::max(10, atoi(argv[1])) : 1000;

    Display *x = XOpenDisplay(nullptr);
    if (!x) {
        std::fprintf(stderr, "bench-input: no X display; run it as: scripts/testenv --xvfb -- %s\n", argv[0]);
        return 1;
    }
    // The screen size turns pixel targets into the fractions the plugin receives.
    const int screenW = DisplayWidth(x, DefaultScreen(x));
    const int screenH = DisplayHeight(x, DefaultScreen(x));

    BinaryMessenger messenger;
    InputInjectorPlugin::registerWith(&messenger);
    MethodChannel channel(&messenger, InputInjectorPlugin::channelName());
    QElapsedTimer clock;
    clock.start();

    // Pointer moves across the main screen, each to a new position.
    Figures moves;
    for (int i = 0; i < count; ++i) {
        // Targets stay 64 px inside every edge because the modulo spans screenW-128. On a
        // 1920-wide screen, i=1 gives px=101 and i=2 gives px=138. Each screen dimension must
        // exceed 128 for the modulo to be defined.
        const int px = 64 + (i * 37) % (screenW - 128);
        const int py = 64 + (i * 53) % (screenH - 128);
        const QPoint expected(px, py);
        const qint64 t0 = clock.nsecsElapsed();
        qint64 answeredAt = -1;
        // The plugin gets px/screenW and py/screenH, so it has to map them back to exactly (px,
        // py) for the equality check below to succeed. The reply callback only stamps when the
        // answer arrived.
        channel.invokeMethod(QStringLiteral("mouseMove"),
                             QVariantMap{{QStringLiteral("x"), double(px) / screenW},
                                         {QStringLiteral("y"), double(py) / screenH}},
                             [&](const MethodResult &) { answeredAt = clock.nsecsElapsed(); });
        qint64 seenAt = -1;
        // A sample needs both the effect and the answer. processEvents lets the messenger deliver
        // the call and its reply on this thread. Each pass also polls XQueryPointer, so the effect
        // time is only as fine as one loop pass.
        while (seenAt < 0 || answeredAt < 0) {
            QCoreApplication::processEvents();
            if (seenAt < 0 && pointer(x) == expected)
                seenAt = clock.nsecsElapsed();
            // After 5 s without both, the whole run exits with code 1 rather than recording a
            // partial sample.
            if (clock.nsecsElapsed() - t0 > 5'000'000'000LL) {
                std::fprintf(stderr, "bench-input: pointer move %d never arrived\n", i);
                return 1;
            }
        }
        moves.effectUs.push_back((seenAt - t0) / 1000.0);
        moves.answerUs.push_back((answeredAt - t0) / 1000.0);
    }

    // Key presses at a focused window of our own.
    const Window win = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 200, 200, 0, 0, 0);
    // StructureNotifyMask is needed for the MapNotify awaited below. The key masks make the
    // injected key events arrive on this connection.
    XSelectInput(x, win, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapRaised(x, win);
    XSync(x, False);
    // Blocks until the window is mapped, because input focus cannot be given to an unmapped
    // window.
    for (;;) {
        XEvent ev;
        XNextEvent(x, &ev);
        if (ev.type == MapNotify)
            break;
    }
    // Focus goes to this window so the injected key events are delivered to it and queued on this
    // connection.
    XSetInputFocus(x, win, RevertToParent, CurrentTime);
    XSync(x, False);

    // keyDown also carries shift=false. keyUp carries only the key and a null keyCode.
    const auto keyArgs = [](bool down) {
        QVariantMap args{{QStringLiteral("key"), QStringLiteral("a")}, {QStringLiteral("keyCode"), QVariant()}};
        if (down)
            args.insert(QStringLiteral("shift"), false);
        return args;
    };
    // Same wait as the pointer loop, but the effect is the first queued event of the given type. A
    // timeout returns false instead of exiting, so the caller can name the phase that failed.
    const auto waitFor = [&](int type, qint64 t0, qint64 &seenAt, const qint64 &answeredAt) {
        while (seenAt < 0 || answeredAt < 0) {
            QCoreApplication::processEvents();
            if (seenAt < 0 && nextEventOfType(x, type))
                seenAt = clock.nsecsElapsed();
            if (clock.nsecsElapsed() - t0 > 5'000'000'000LL)
                return false;
        }
        return true;
    };

    Figures keys;
    for (int i = 0; i < count; ++i) {
        qint64 t0 = clock.nsecsElapsed();
        qint64 answeredAt = -1, seenAt = -1;
        channel.invokeMethod(QStringLiteral("keyDown"), keyArgs(true),
                             [&](const MethodResult &) { answeredAt = clock.nsecsElapsed(); });
        if (!waitFor(KeyPress, t0, seenAt, answeredAt)) {
            std::fprintf(stderr, "bench-input: key press %d never arrived\n", i);
            return 1;
        }
        keys.effectUs.push_back((seenAt - t0) / 1000.0);
        keys.answerUs.push_back((answeredAt - t0) / 1000.0);

        // The release is awaited but not recorded. Consuming it means each press starts with the
        // key up, and no KeyRelease is left queued ahead of the next KeyPress.
        t0 = clock.nsecsElapsed();
        answeredAt = seenAt = -1;
        channel.invokeMethod(QStringLiteral("keyUp"), keyArgs(false),
                             [&](const MethodResult &) { answeredAt = clock.nsecsElapsed(); });
        if (!waitFor(KeyRelease, t0, seenAt, answeredAt)) {
            std::fprintf(stderr, "bench-input: key release %d never arrived\n", i);
            return 1;
        }
    }

    std::printf("bench-input: invokeMethod on \"%s\" to effect on the X server (%dx%d)\n",
                qPrintable(InputInjectorPlugin::channelName()), screenW, screenH);
    print("pointer move -> position", "move", moves);
    print("key press -> window", "key", keys);
    XDestroyWindow(x, win);
    XCloseDisplay(x);
    return 0;
}
