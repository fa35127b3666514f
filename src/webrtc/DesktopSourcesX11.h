// Desktop sources on X11 (internal): XRandR monitors and the window manager's
// client list, thumbnails by XGetImage, and the capture element for a source.
// All instances share the process's one X connection of its own.
#pragma once

#include "webrtc/DesktopCapturer.h"

#include <QImage>
#include <QRect>

#include <optional>

typedef struct _GstElement GstElement;
typedef struct _XDisplay Display;

namespace zuno::webrtc::detail {

class DesktopSourcesX11
{
public:
    DesktopSourcesX11();
    ~DesktopSourcesX11();
    DesktopSourcesX11(const DesktopSourcesX11 &) = delete;
    DesktopSourcesX11 &operator=(const DesktopSourcesX11 &) = delete;

    bool isOpen() const { return m_display != nullptr; }
    // Sources of one type, thumbnails scaled to fit thumbnailSize (none when empty).
    QList<DesktopCaptureSource> list(DesktopCaptureSource::Type type, const QSize &thumbnailSize);
    // Current rectangle of a source in root-window coordinates.
    std::optional<QRect> geometry(const QString &id);
    QString name(const QString &id);
    // A live capture element for the source at fps (floating reference), or
    // nullptr; *rect is where the source is now.
    GstElement *createSource(const QString &id, int fps, QRect *rect, QString *error);

private:
    // readableWindow: a window to read from itself where it lies wholly on the screen.
    QImage grab(const QRect &rect, const QSize &thumbnailSize, unsigned long readableWindow = 0);
    QString windowName(unsigned long window);

    Display *m_display = nullptr;
    QByteArray m_displayName;
};

} // namespace zuno::webrtc::detail
