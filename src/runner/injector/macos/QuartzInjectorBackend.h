#pragma once

#include "runner/injector/InjectorBackend.h"

#include <QSet>

namespace zuno::runner {

// Posts Quartz events to the HID event tap and answers the accessibility
// trust questions. Key codes are the macOS virtual key codes as resolved;
// modifiers become the event's flags. Built only on macOS.
class QuartzInjectorBackend : public InjectorBackend {
public:
    QuartzInjectorBackend() = default;
    ~QuartzInjectorBackend() override;

    QRectF mainScreenRect() override;
    bool moveTo(QPointF position) override;
    bool button(QPointF position, MouseButton button, bool down) override;
    bool scroll(qint32 vertical, qint32 horizontal) override;
    bool key(int keyCode, bool down, const KeyModifiers &modifiers) override;
    bool isTrusted() override;
    bool requestTrust() override;
    bool setCursorVisible(bool visible) override;
    bool releaseAll() override;

private:
    bool m_cursorHidden = false;
    QSet<int> m_heldKeys;
    QPointF m_lastPosition;
    bool m_leftHeld = false;
    bool m_rightHeld = false;
};

} // namespace zuno::runner
