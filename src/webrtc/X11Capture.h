// Live capture of a screen area or a window on X11 (internal).
//
// An appsrc fed on its own streaming thread: XShmGetImage into shared-memory
// frames that travel downstream without a copy, the pointer drawn in. Unlike
// ximagesrc it never grabs the X server, so other clients (and other
// connections of this process) go on while a frame is read, and several
// captures can run and stop side by side. While nothing is drawn (X Damage)
// and the pointer stays, the last frame is sent again instead of being read;
// once a second it is read all the same.
//
// A window is followed where it is on screen. Wholly on the screen it is read
// from itself (under a compositor that is its own picture, even where covered);
// partly off it, the screen's part is read and the rest is black. A size change
// renegotiates the caps, and a window that is gone ends the stream with an
// error. Each capture has an X connection of its own,
// closed when the element is destroyed.
#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>

#include <optional>

typedef struct _GstElement GstElement;
typedef struct _XDisplay Display;

namespace zuno::webrtc::detail {

struct X11CaptureTarget
{
    QRect area;                // a screen area in root coordinates, or
    unsigned long window = 0;  // a top-level window (then area is ignored)
};

// Where a window is now, as the server sees it; nullopt once it is gone.
struct X11WindowPlace
{
    QRect rect;             // in root coordinates
    bool viewable = false;  // mapped, with its parents
    bool rootDepth = false; // its pixels are the screen's, so it can be read itself
};
std::optional<X11WindowPlace> x11WindowPlace(Display *display, unsigned long window);

// Installs the process's X error handler, which lets the errors of vanished
// windows and of refused shared memory pass (those calls report failure).
void installX11ErrorHandler();

// A BGRx source at fps frames per second (floating reference), or nullptr
// with *error set.
GstElement *createX11CaptureSource(const QByteArray &displayName, const X11CaptureTarget &target, int fps,
                                   QString *error);

} // namespace zuno::webrtc::detail
