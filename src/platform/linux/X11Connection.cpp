#include "X11Connection.h"

#include <QGuiApplication>

#include <X11/Xlib.h>

namespace zuno::platform {

Display *openX11Display(const char *name)
{
    if (qGuiApp) {
        if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            XFlush(x11->display());
    }
    return XOpenDisplay(name);
}

} // namespace zuno::platform
