#include "X11Connection.h"

#include <QGuiApplication>

#include <mutex>

#include <X11/Xlib.h>

namespace zuno::platform {

Display *openX11Display(const char *name)
{
    // Only Qt's xcb platform has a connection; offscreen and others give none,
    // and a QCoreApplication has no platform at all.
    auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (gui && gui->platformName() == QLatin1String("xcb")) {
        auto *x11 = gui->nativeInterface<QNativeInterface::QX11Application>();
        if (Display *own = x11 ? x11->display() : nullptr)
            XFlush(own);
    }
    return XOpenDisplay(name);
}

Display *sharedX11Display()
{
    static Display *display = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        display = openX11Display(nullptr);
    });
    return display;
}

} // namespace zuno::platform
