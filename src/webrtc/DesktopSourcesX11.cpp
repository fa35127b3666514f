/*
 * Enumerates X11 screens and windows and builds capture elements for them. Screens come from
 * XRandR monitors, falling back to the whole default screen; windows come from _NET_CLIENT_LIST
 * or, without a window manager, from viewable top-level children of the root. Ids are
 * "screen:<index>" or "window:<XID>". parseId() splits an id back into its kind and number for
 * geometry(), name() and createSource(). Thumbnails come from grab(), which reads pixels with
 * XGetImage and scales them; grab() returns a null image when it cannot read them.
 */
#include "webrtc/DesktopSourcesX11.h"

#include "webrtc/GstSupport.h"
#include "webrtc/X11Capture.h"

#include "platform/linux/X11Connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <gst/gst.h>

// Xlib macros that collide with Qt names.
#undef Bool
#undef None
#undef Status
#undef Unsorted

namespace zuno::webrtc::detail {

namespace {

using XWindow = ::Window;

struct Monitor
{
    QRect rect;
    QString name;
};

QList<Monitor> monitors(Display *display)
{
    QList<Monitor> out;
    int count = 0;
    // True asks for active monitors only; the list is in XRandR order, which fixes the screen
    // indexes.
    XRRMonitorInfo *info = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    for (int i = 0; i < count && info; ++i) {
        Monitor m;
        m.rect = QRect(info[i].x, info[i].y, info[i].width, info[i].height);
        if (char *n = XGetAtomName(display, info[i].name)) {
            m.name = QString::fromUtf8(n);
            XFree(n);
        }
        out << m;
    }
    if (info)
        XRRFreeMonitors(info);
    // No monitors reported: one entry covering the default screen, with no name.
    if (out.isEmpty()) {
        const int s = DefaultScreen(display);
        out << Monitor{QRect(0, 0, DisplayWidth(display, s), DisplayHeight(display, s)), QString()};
    }
    return out;
}

// Splits at the first colon, e.g. "window:123" gives kind "window" and 123; ":5" or "screen:x"
// fail.
bool parseId(const QString &id, QString *kind, unsigned long *value)
{
    const qsizetype colon = id.indexOf(u':');
    if (colon <= 0)
        return false;
    bool ok = false;
    *value = id.mid(colon + 1).toULong(&ok);
    *kind = id.left(colon);
    return ok;
}

} // namespace

DesktopSourcesX11::DesktopSourcesX11()
{
    // The error handler is installed before any request goes to the display.
    installX11ErrorHandler();
    m_displayName = qgetenv("DISPLAY");
    m_display = platform::sharedX11Display();
    if (!m_display)
        qCWarning(lcWebRtc) << "[WebRTC] cannot open the X display for desktop sources";
}

DesktopSourcesX11::~DesktopSourcesX11() = default;

QString DesktopSourcesX11::windowName(unsigned long window)
{
    const Atom netWmName = XInternAtom(m_display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    QString name;
    // The length is in 32-bit units, so at most 4096 bytes of the UTF-8 name are read.
    if (XGetWindowProperty(m_display, window, netWmName, 0, 1024, False, utf8, &type, &format, &count, &after, &data)
            == Success
        && data && count > 0) {
        name = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(count));
    }
    if (data)
        XFree(data);
    // Falls back to WM_NAME, decoded in the local 8-bit encoding.
    if (name.isEmpty()) {
        char *legacy = nullptr;
        if (XFetchName(m_display, window, &legacy) && legacy) {
            name = QString::fromLocal8Bit(legacy);
            XFree(legacy);
        }
    }
    return name;
}

QImage DesktopSourcesX11::grab(const QRect &rect, const QSize &thumbnailSize, unsigned long readableWindow)
{
    if (thumbnailSize.isEmpty())
        return {};
    const int s = DefaultScreen(m_display);
    // Clipped to the default screen, e.g. rect (-100,0,800,600) becomes area (0,0,700,600); since
    // that differs from rect, the root is read instead of the window.
    const QRect area = rect.intersected(QRect(0, 0, DisplayWidth(m_display, s), DisplayHeight(m_display, s)));
    if (area.isEmpty())
        return {};
    // A window wholly on the screen is read from itself, as the capture does:
    // under a compositor that is its own picture, also where it is covered.
    const bool own = readableWindow && area == rect;
    XImage *image = own ? XGetImage(m_display, readableWindow, 0, 0, unsigned(area.width()),
                                    unsigned(area.height()), AllPlanes, ZPixmap)
                        : XGetImage(m_display, DefaultRootWindow(m_display), area.x(), area.y(),
                                    unsigned(area.width()), unsigned(area.height()), AllPlanes, ZPixmap);
    if (!image)
        return {};
    QImage out;
    // Only 32-bit pixels are converted; other formats leave the thumbnail null.
    if (image->bits_per_pixel == 32) {
        const QImage view(reinterpret_cast<const uchar *>(image->data), image->width, image->height,
                          image->bytes_per_line, QImage::Format_RGB32);
        // The view shares the XImage's memory, so the scaled copy must be made before
        // XDestroyImage.
        out = view.scaled(thumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    XDestroyImage(image);
    return out;
}

QList<DesktopCaptureSource> DesktopSourcesX11::list(DesktopCaptureSource::Type type, const QSize &thumbnailSize)
{
    QList<DesktopCaptureSource> out;
    if (!m_display)
        return out;
    if (type == DesktopCaptureSource::Type::Screen) {
        const QList<Monitor> ms = monitors(m_display);
        for (qsizetype i = 0; i < ms.size(); ++i) {
            DesktopCaptureSource src;
            src.type = type;
            src.id = QStringLiteral("screen:%1").arg(i);
            // A single monitor is called "Screen"; with several they are numbered from 1.
            src.name = ms.size() == 1 ? QStringLiteral("Screen") : QStringLiteral("Screen %1").arg(i + 1);
            src.rect = ms[i].rect;
            src.thumbnail = grab(src.rect, thumbnailSize);
            out << src;
        }
        return out;
    }

    const XWindow root = DefaultRootWindow(m_display);
    QList<XWindow> windows;
    const Atom clientList = XInternAtom(m_display, "_NET_CLIENT_LIST", False);
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    // If the property is missing, actual is not XA_WINDOW and the bare-server path below is used.
    const bool haveWm = XGetWindowProperty(m_display, root, clientList, 0, 4096, False, XA_WINDOW, &actual, &format,
                                           &count, &after, &data)
            == Success
        && actual == XA_WINDOW;
    if (haveWm) {
        const auto *ids = reinterpret_cast<const unsigned long *>(data);
        for (unsigned long i = 0; i < count; ++i)
            windows << XWindow(ids[i]);
    }
    if (data)
        XFree(data);
    if (!haveWm) {
        // No window manager (a bare X server): the mapped top-level windows.
        XWindow rootRet = 0, parent = 0;
        XWindow *children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(m_display, root, &rootRet, &parent, &children, &n)) {
            for (unsigned int i = 0; i < n; ++i) {
                XWindowAttributes attrs;
                // Only viewable windows that are not override-redirect, which skips menus and
                // tooltips.
                if (XGetWindowAttributes(m_display, children[i], &attrs) && attrs.map_state == IsViewable
                    && !attrs.override_redirect)
                    windows << children[i];
            }
            if (children)
                XFree(children);
        }
    }
    for (XWindow w : std::as_const(windows)) {
        const QString name = windowName(w);
        const std::optional<X11WindowPlace> place = x11WindowPlace(m_display, w);
        // Windows without a name, a known place or a non-empty rectangle are not offered.
        if (name.isEmpty() || !place || place->rect.isEmpty())
            continue;
        DesktopCaptureSource src;
        src.type = type;
        src.id = QStringLiteral("window:%1").arg(w);
        src.name = name;
        src.rect = place->rect;
        // The window is read from itself only when x11WindowPlace reports it viewable with
        // rootDepth set; otherwise the root is read.
        src.thumbnail = grab(src.rect, thumbnailSize, place->viewable && place->rootDepth ? w : 0);
        out << src;
    }
    return out;
}

std::optional<QRect> DesktopSourcesX11::geometry(const QString &id)
{
    QString kind;
    unsigned long value = 0;
    if (!m_display || !parseId(id, &kind, &value))
        return std::nullopt;
    if (kind == u"screen") {
        const QList<Monitor> ms = monitors(m_display);
        // An index past the current monitor count, e.g. after a monitor was unplugged, gives no
        // rectangle.
        if (value < unsigned(ms.size()))
            return ms[qsizetype(value)].rect;
        return std::nullopt;
    }
    if (kind == u"window") {
        if (const std::optional<X11WindowPlace> place = x11WindowPlace(m_display, value))
            return place->rect;
    }
    return std::nullopt;
}

QString DesktopSourcesX11::name(const QString &id)
{
    QString kind;
    unsigned long value = 0;
    if (!m_display || !parseId(id, &kind, &value))
        return {};
    // Screens have no name of their own here, so the id comes back unchanged.
    return kind == u"window" ? windowName(value) : id;
}

GstElement *DesktopSourcesX11::createSource(const QString &id, int fps, QRect *rect, QString *error)
{
    QString kind;
    unsigned long value = 0;
    if (!parseId(id, &kind, &value) || (kind != u"screen" && kind != u"window")) {
        *error = QStringLiteral("Unknown desktop source: ") + id;
        return nullptr;
    }
    // The geometry is read again now, so a window closed since listing fails here with "gone".
    const std::optional<QRect> r = geometry(id);
    if (!r || r->isEmpty()) {
        *error = QStringLiteral("Desktop source is gone: ") + id;
        return nullptr;
    }
    *rect = *r;
    X11CaptureTarget target;
    // A window is captured by its XID; a screen is captured as an area of the root.
    if (kind == u"window")
        target.window = value;
    else
        target.area = *r;
    // Passes the DISPLAY name read at construction, not the shared connection.
    return createX11CaptureSource(m_displayName, target, fps, error);
}

} // namespace zuno::webrtc::detail
