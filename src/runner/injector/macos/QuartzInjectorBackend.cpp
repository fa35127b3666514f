#include "QuartzInjectorBackend.h"

#include <ApplicationServices/ApplicationServices.h>

namespace zuno::runner {

namespace {

bool post(CGEventRef event)
{
    if (!event)
        return false; // the system refused to create it: nothing posted
    CGEventPost(kCGHIDEventTap, event);
    CFRelease(event);
    return true;
}

CGPoint toPoint(QPointF p)
{
    return CGPointMake(p.x(), p.y());
}

} // namespace

std::unique_ptr<InjectorBackend> createPlatformInjectorBackend()
{
    return std::make_unique<QuartzInjectorBackend>();
}

QuartzInjectorBackend::~QuartzInjectorBackend()
{
    releaseAll();
    setCursorVisible(true);
}

QRectF QuartzInjectorBackend::mainScreenRect()
{
    // The main display holds the origin of the global coordinate space.
    const CGRect bounds = CGDisplayBounds(CGMainDisplayID());
    return QRectF(bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
}

bool QuartzInjectorBackend::moveTo(QPointF position)
{
    m_lastPosition = position;
    // With a button held, applications expect drag events rather than moves.
    if (m_leftHeld)
        return post(CGEventCreateMouseEvent(nullptr, kCGEventLeftMouseDragged, toPoint(position), kCGMouseButtonLeft));
    if (m_rightHeld)
        return post(
            CGEventCreateMouseEvent(nullptr, kCGEventRightMouseDragged, toPoint(position), kCGMouseButtonRight));
    return post(CGEventCreateMouseEvent(nullptr, kCGEventMouseMoved, toPoint(position), kCGMouseButtonLeft));
}

bool QuartzInjectorBackend::button(QPointF position, MouseButton button, bool down)
{
    const bool right = button == MouseButton::Right;
    const CGEventType type = right ? (down ? kCGEventRightMouseDown : kCGEventRightMouseUp)
                                   : (down ? kCGEventLeftMouseDown : kCGEventLeftMouseUp);
    const bool ok = post(CGEventCreateMouseEvent(nullptr, type, toPoint(position),
                                                 right ? kCGMouseButtonRight : kCGMouseButtonLeft));
    m_lastPosition = position;
    (right ? m_rightHeld : m_leftHeld) = down;
    return ok;
}

bool QuartzInjectorBackend::scroll(qint32 vertical, qint32 horizontal)
{
    if (vertical == 0 && horizontal == 0)
        return true;
    // Wheel 1 is vertical, wheel 2 horizontal; only name the second when used.
    const uint32_t wheels = horizontal != 0 ? 2 : 1;
    return post(CGEventCreateScrollWheelEvent2(nullptr, kCGScrollEventUnitLine, wheels, vertical,
                                               horizontal, 0));
}

bool QuartzInjectorBackend::key(int keyCode, bool down, const KeyModifiers &modifiers)
{
    CGEventRef event = CGEventCreateKeyboardEvent(nullptr, CGKeyCode(keyCode), down);
    if (event && down && modifiers.any())
        CGEventSetFlags(event, CGEventFlags(modifiers.flags()));
    const bool ok = post(event);
    if (down)
        m_heldKeys.insert(keyCode);
    else
        m_heldKeys.remove(keyCode);
    return ok;
}

bool QuartzInjectorBackend::isTrusted()
{
    return AXIsProcessTrusted();
}

bool QuartzInjectorBackend::requestTrust()
{
    const void *keys[] = {kAXTrustedCheckOptionPrompt};
    const void *values[] = {kCFBooleanTrue};
    CFDictionaryRef options = CFDictionaryCreate(kCFAllocatorDefault, keys, values, 1,
                                                 &kCFTypeDictionaryKeyCallBacks,
                                                 &kCFTypeDictionaryValueCallBacks);
    const bool trusted = AXIsProcessTrustedWithOptions(options);
    if (options)
        CFRelease(options);
    return trusted;
}

bool QuartzInjectorBackend::setCursorVisible(bool visible)
{
    // Hide and show calls are counted by the system: keep to one at most.
    if (visible == !m_cursorHidden)
        return true;
    const CGError err = visible ? CGDisplayShowCursor(kCGDirectMainDisplay)
                                : CGDisplayHideCursor(kCGDirectMainDisplay);
    if (err != kCGErrorSuccess)
        return false;
    m_cursorHidden = !visible;
    return true;
}

bool QuartzInjectorBackend::releaseAll()
{
    bool ok = true;
    const QSet<int> keys = m_heldKeys;
    for (int code : keys)
        ok = key(code, false, {}) && ok;
    if (m_leftHeld)
        ok = button(m_lastPosition, MouseButton::Left, false) && ok;
    if (m_rightHeld)
        ok = button(m_lastPosition, MouseButton::Right, false) && ok;
    return ok;
}

} // namespace zuno::runner
