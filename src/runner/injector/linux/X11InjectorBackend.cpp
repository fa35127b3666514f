#include "X11InjectorBackend.h"

#include "platform/linux/X11Connection.h"
#include "runner/injector/KeyCodeTables.h"

#include <QHash>
#include <QLoggingCategory>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
Q_LOGGING_CATEGORY(lcX11Injector, "zuno.runner.injector.x11")
}

namespace zuno::runner {

namespace {

// Protocol errors raised while a trap is alive are counted instead of going to
// the previous handler. Counted per thread: the handler gets no context, and
// each trap is opened and closed within one call on one thread.
thread_local int t_trappedErrors = 0;

int countError(Display *, XErrorEvent *)
{
    ++t_trappedErrors;
    return 0;
}

class XErrorTrap {
public:
    explicit XErrorTrap(Display *display) : m_display(display)
    {
        // Every call ends with a round trip, so no earlier error is pending here.
        t_trappedErrors = 0;
        m_previous = XSetErrorHandler(countError);
    }
    ~XErrorTrap() { XSetErrorHandler(m_previous); }
    XErrorTrap(const XErrorTrap &) = delete;
    XErrorTrap &operator=(const XErrorTrap &) = delete;

    // Waits until the server has processed everything sent so far.
    bool finish()
    {
        XSync(m_display, False);
        return t_trappedErrors == 0;
    }

private:
    Display *m_display;
    XErrorHandler m_previous;
};

constexpr unsigned kButtonLeft = 1;
constexpr unsigned kButtonRight = 3;
constexpr unsigned kWheelUp = 4;
constexpr unsigned kWheelDown = 5;
constexpr unsigned kWheelLeft = 6;
constexpr unsigned kWheelRight = 7;

// Screen geometry can change (monitors plugged, resolution changed); re-read
// it now and then rather than on every pointer move.
constexpr qint64 kScreenCacheMs = 2000;

int toPixel(double v)
{
    // X coordinates are 16-bit on the wire.
    return int(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

const QHash<int, unsigned long> &namedKeysyms()
{
    static const QHash<int, unsigned long> map{
        {36, XK_Return},    {48, XK_Tab},       {51, XK_BackSpace}, {117, XK_Delete},
        {53, XK_Escape},    {56, XK_Shift_L},   {60, XK_Shift_R},   {59, XK_Control_L},
        {62, XK_Control_R}, {58, XK_Alt_L},     {61, XK_Alt_R},     {55, XK_Super_L},
        {54, XK_Super_R},   {57, XK_Caps_Lock}, {126, XK_Up},       {125, XK_Down},
        {123, XK_Left},     {124, XK_Right},    {115, XK_Home},     {119, XK_End},
        {116, XK_Prior},    {121, XK_Next},     {122, XK_F1},       {120, XK_F2},
        {99, XK_F3},        {118, XK_F4},       {96, XK_F5},        {97, XK_F6},
        {98, XK_F7},        {100, XK_F8},       {101, XK_F9},       {109, XK_F10},
        {103, XK_F11},      {111, XK_F12},
    };
    return map;
}

const QHash<int, unsigned long> &characterKeysyms()
{
    // Latin-1 key symbols equal their character codes.
    static const QHash<int, unsigned long> map = [] {
        QHash<int, unsigned long> m;
        const auto &chars = KeyCodeTables::singleCharMap();
        for (auto it = chars.cbegin(); it != chars.cend(); ++it)
            m.insert(it.value(), it.key().at(0).unicode());
        return m;
    }();
    return map;
}

struct ModifierKeys {
    bool KeyModifiers::*wanted;
    unsigned long left;
    unsigned long right;
};

constexpr ModifierKeys kModifierKeys[] = {
    {&KeyModifiers::ctrl, XK_Control_L, XK_Control_R},
    {&KeyModifiers::alt, XK_Alt_L, XK_Alt_R},
    {&KeyModifiers::shift, XK_Shift_L, XK_Shift_R},
};

bool isDown(const char keymap[32], unsigned keycode)
{
    return keycode < 256 && (keymap[keycode / 8] & (1 << (keycode % 8)));
}

} // namespace

std::unique_ptr<InjectorBackend> createPlatformInjectorBackend()
{
    return std::make_unique<X11InjectorBackend>();
}

std::optional<unsigned long> X11InjectorBackend::keysymFor(int keyCode)
{
    const auto named = namedKeysyms().constFind(keyCode);
    if (named != namedKeysyms().constEnd())
        return named.value();
    const auto ch = characterKeysyms().constFind(keyCode);
    if (ch != characterKeysyms().constEnd())
        return ch.value();
    return std::nullopt;
}

X11InjectorBackend::X11InjectorBackend(const QByteArray &displayName)
{
    m_ownsDisplay = !displayName.isEmpty();
    m_display = m_ownsDisplay ? platform::openX11Display(displayName.constData()) : platform::sharedX11Display();
    if (!m_display) {
        qCWarning(lcX11Injector) << "[InputInjector] cannot open the X display; input is not injected";
        return;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    m_xtest = XTestQueryExtension(m_display, &event, &error, &major, &minor);
    if (XFixesQueryExtension(m_display, &event, &error)) {
        major = 4; // hiding the cursor needs XFixes 4
        minor = 0;
        m_xfixes = XFixesQueryVersion(m_display, &major, &minor) && major >= 4;
    }
    if (XRRQueryExtension(m_display, &event, &error)) {
        major = minor = 0;
        m_randr = XRRQueryVersion(m_display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
    }
    if (!m_xtest)
        qCWarning(lcX11Injector) << "[InputInjector] the X server has no XTest extension; input is not injected";
}

X11InjectorBackend::~X11InjectorBackend()
{
    if (!m_display)
        return;
    releaseAll();
    setCursorVisible(true);
    if (m_ownsDisplay)
        XCloseDisplay(m_display);
    else
        XFlush(m_display);
}

QRectF X11InjectorBackend::mainScreenRect()
{
    if (!m_display)
        return {};
    if (m_screenAge.isValid() && m_screenAge.elapsed() < kScreenCacheMs)
        return m_screen;

    const int screen = DefaultScreen(m_display);
    QRectF rect(0, 0, DisplayWidth(m_display, screen), DisplayHeight(m_display, screen));
    if (m_randr) {
        XErrorTrap trap(m_display);
        int count = 0;
        XRRMonitorInfo *monitors = XRRGetMonitors(m_display, RootWindow(m_display, screen), True, &count);
        if (monitors && count > 0) {
            const XRRMonitorInfo *chosen = &monitors[0];
            for (int i = 0; i < count; ++i) {
                if (monitors[i].primary) {
                    chosen = &monitors[i];
                    break;
                }
            }
            if (chosen->width > 0 && chosen->height > 0)
                rect = QRectF(chosen->x, chosen->y, chosen->width, chosen->height);
        }
        if (monitors)
            XRRFreeMonitors(monitors);
        trap.finish();
    }
    m_screen = rect;
    m_screenAge.start();
    return m_screen;
}

void X11InjectorBackend::fakeMotion(QPointF position)
{
    XTestFakeMotionEvent(m_display, -1, toPixel(position.x()), toPixel(position.y()), CurrentTime);
}

bool X11InjectorBackend::moveTo(QPointF position)
{
    if (!m_display || !m_xtest)
        return false;
    XErrorTrap trap(m_display);
    fakeMotion(position);
    return trap.finish();
}

bool X11InjectorBackend::button(QPointF position, MouseButton button, bool down)
{
    if (!m_display || !m_xtest)
        return false;
    const unsigned b = button == MouseButton::Right ? kButtonRight : kButtonLeft;
    XErrorTrap trap(m_display);
    // XTest presses carry no position: move there first.
    fakeMotion(position);
    XTestFakeButtonEvent(m_display, b, down ? True : False, CurrentTime);
    if (down)
        m_heldButtons.insert(b);
    else
        m_heldButtons.remove(b);
    return trap.finish();
}

void X11InjectorBackend::fakeClicks(unsigned button, qint32 count)
{
    for (qint32 i = 0; i < count; ++i) {
        XTestFakeButtonEvent(m_display, button, True, CurrentTime);
        XTestFakeButtonEvent(m_display, button, False, CurrentTime);
    }
}

bool X11InjectorBackend::scroll(qint32 vertical, qint32 horizontal)
{
    if (!m_display || !m_xtest)
        return false;
    if (vertical == 0 && horizontal == 0)
        return true;
    const auto clicks = [](qint32 lines) {
        return qint32(std::min<qint64>(std::abs(qint64(lines)), kMaxWheelClicks));
    };
    XErrorTrap trap(m_display);
    fakeClicks(vertical < 0 ? kWheelDown : kWheelUp, clicks(vertical));
    fakeClicks(horizontal < 0 ? kWheelRight : kWheelLeft, clicks(horizontal));
    return trap.finish();
}

bool X11InjectorBackend::key(int keyCode, bool down, const KeyModifiers &modifiers)
{
    if (!m_display || !m_xtest)
        return false;
    const std::optional<unsigned long> keysym = keysymFor(keyCode);
    if (!keysym)
        return false;
    const unsigned keycode = XKeysymToKeycode(m_display, *keysym);
    if (keycode == 0)
        return false; // not on the server's keymap

    XErrorTrap trap(m_display);
    std::vector<unsigned> pressedAround;
    if (down && modifiers.any()) {
        char keymap[32] = {};
        XQueryKeymap(m_display, keymap);
        for (const ModifierKeys &mod : kModifierKeys) {
            if (!(modifiers.*mod.wanted))
                continue;
            // The key itself is this modifier: pressing it is the event.
            if (*keysym == mod.left || *keysym == mod.right)
                continue;
            const unsigned left = XKeysymToKeycode(m_display, mod.left);
            const unsigned right = XKeysymToKeycode(m_display, mod.right);
            if (left == 0 || isDown(keymap, left) || (right != 0 && isDown(keymap, right)))
                continue; // already held (by the viewer or a local user): leave it as it is
            XTestFakeKeyEvent(m_display, left, True, CurrentTime);
            pressedAround.push_back(left);
        }
    }
    XTestFakeKeyEvent(m_display, keycode, down ? True : False, CurrentTime);
    // Released always, also when the press above fails.
    for (auto it = pressedAround.rbegin(); it != pressedAround.rend(); ++it)
        XTestFakeKeyEvent(m_display, *it, False, CurrentTime);
    if (down)
        m_heldKeys.insert(keycode);
    else
        m_heldKeys.remove(keycode);
    return trap.finish();
}

bool X11InjectorBackend::isTrusted()
{
    return m_display && m_xtest;
}

bool X11InjectorBackend::requestTrust()
{
    // X has no permission prompt: XTest is either there or not.
    return isTrusted();
}

bool X11InjectorBackend::setCursorVisible(bool visible)
{
    if (!m_display || !m_xfixes)
        return false;
    // XFixes counts hides per client: keep to one at most.
    if (visible == !m_cursorHidden)
        return true;
    XErrorTrap trap(m_display);
    const Window root = DefaultRootWindow(m_display);
    if (visible)
        XFixesShowCursor(m_display, root);
    else
        XFixesHideCursor(m_display, root);
    const bool ok = trap.finish();
    if (ok)
        m_cursorHidden = !visible;
    return ok;
}

bool X11InjectorBackend::releaseAll()
{
    if (!m_display || !m_xtest)
        return false;
    if (m_heldKeys.isEmpty() && m_heldButtons.isEmpty())
        return true;
    XErrorTrap trap(m_display);
    for (unsigned keycode : std::as_const(m_heldKeys))
        XTestFakeKeyEvent(m_display, keycode, False, CurrentTime);
    for (unsigned b : std::as_const(m_heldButtons))
        XTestFakeButtonEvent(m_display, b, False, CurrentTime);
    m_heldKeys.clear();
    m_heldButtons.clear();
    return trap.finish();
}

} // namespace zuno::runner
