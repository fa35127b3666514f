#pragma once

#include <QRectF>
#include <QtGlobal>

#include <memory>

namespace zuno::runner {

enum class MouseButton { Left, Right };

// Modifier state of a key press. The flag values are the Quartz modifier
// flags; other backends translate them into modifier keys of their own.
struct KeyModifiers {
    static constexpr quint64 ShiftFlag = 0x20000;
    static constexpr quint64 ControlFlag = 0x40000;
    static constexpr quint64 AlternateFlag = 0x80000;

    bool ctrl = false;
    bool alt = false;
    bool shift = false;

    bool any() const { return ctrl || alt || shift; }
    quint64 flags() const
    {
        return (shift ? ShiftFlag : 0) | (ctrl ? ControlFlag : 0) | (alt ? AlternateFlag : 0);
    }
};

// Posts real input events on the host. Positions are global desktop
// coordinates (pixels on X11, points on macOS) with the origin at the top-left
// corner; key codes are the virtual key codes resolved by KeyCodeTables.
//
// All calls come from the thread that owns the injector (the runner's main
// thread), one at a time. A call returns only after the event is handed to the
// system, and returns false when nothing (or not everything) was posted. None
// of them may block beyond one round trip to the display server.
class InjectorBackend {
public:
    virtual ~InjectorBackend() = default;

    // The main screen in global desktop coordinates; empty when unknown.
    virtual QRectF mainScreenRect() = 0;

    virtual bool moveTo(QPointF position) = 0;
    // The press or release itself carries the position.
    virtual bool button(QPointF position, MouseButton button, bool down) = 0;
    // Whole wheel lines: negative `vertical` scrolls down, negative
    // `horizontal` scrolls right. Zero on both posts nothing and succeeds.
    virtual bool scroll(qint32 vertical, qint32 horizontal) = 0;
    // `modifiers` apply to this one event only and only when any() is true;
    // a key release never carries them.
    virtual bool key(int keyCode, bool down, const KeyModifiers &modifiers) = 0;

    // Whether this program may post input at all.
    virtual bool isTrusted() = 0;
    // As isTrusted(), but lets the system ask the user where it can.
    virtual bool requestTrust() = 0;

    virtual bool setCursorVisible(bool visible) = 0;
    // Releases every key and button this backend pressed and has not released.
    virtual bool releaseAll() = 0;
};

// The backend of the platform this program was built for.
std::unique_ptr<InjectorBackend> createPlatformInjectorBackend();

} // namespace zuno::runner
