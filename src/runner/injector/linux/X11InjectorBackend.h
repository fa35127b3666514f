#pragma once

#include "runner/injector/InjectorBackend.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QSet>

#include <optional>

typedef struct _XDisplay Display;

namespace zuno::runner {

// Posts input through the XTest extension on its own X connection, hides the
// pointer with XFixes. Key codes (macOS virtual codes) go through X key symbols
// to the keycodes of the server's current keymap. Modifiers asked for by a key
// press are pressed just around it, unless already held, and released again.
//
// Every call ends with a round trip, so the server has processed the events
// when it returns; protocol errors are trapped and reported as false instead of
// reaching Xlib's default handler (which would end the program).
class X11InjectorBackend : public InjectorBackend {
public:
    // `displayName` empty: the DISPLAY of the environment.
    explicit X11InjectorBackend(const QByteArray &displayName = {});
    ~X11InjectorBackend() override;

    bool isOpen() const { return m_display != nullptr; }

    // The X key symbol for a virtual key code, if the tables know the code.
    static std::optional<unsigned long> keysymFor(int keyCode);

    QRectF mainScreenRect() override;
    bool moveTo(QPointF position) override;
    bool button(QPointF position, MouseButton button, bool down) override;
    bool scroll(qint32 vertical, qint32 horizontal) override;
    bool key(int keyCode, bool down, const KeyModifiers &modifiers) override;
    bool isTrusted() override;
    bool requestTrust() override;
    bool setCursorVisible(bool visible) override;
    bool releaseAll() override;

    // More wheel clicks than this per event are dropped; the viewer sends at
    // most 8 notches (24 lines) at a time.
    static constexpr qint32 kMaxWheelClicks = 120;

private:
    void fakeMotion(QPointF position);
    void fakeClicks(unsigned button, qint32 count);

    Display *m_display = nullptr;
    bool m_ownsDisplay = false; // the shared connection is never closed
    bool m_xtest = false;
    bool m_xfixes = false;
    bool m_randr = false;
    bool m_cursorHidden = false;
    QSet<unsigned> m_heldKeys;    // keycodes pressed by us and not released
    QSet<unsigned> m_heldButtons; // buttons pressed by us and not released
    QRectF m_screen;
    QElapsedTimer m_screenAge;
};

} // namespace zuno::runner
