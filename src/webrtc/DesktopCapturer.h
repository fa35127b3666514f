// Lists the screens and windows that can be shared, with thumbnails, and reports
// changes (W3C-style desktop capturer for getDisplayMedia()).
//
// Source identifiers: "screen:<index>" for monitors (XRandR order) and
// "window:<id>" for top-level windows. The platform backend (X11 on Linux) runs
// on the capturer's own thread "zuno-desktop-src"; results and events arrive on
// the owner's thread. Ownership: an ordinary QObject owned by its parent.
#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>
#include <QThread>

#include <functional>
#include <optional>

namespace zuno::webrtc {

struct DesktopCaptureSource
{
    enum class Type { Screen, Window };
    QString id;
    QString name;
    Type type = Type::Screen;
    QImage thumbnail; // scaled to the capturer's thumbnail size; null when unavailable
    QRect rect;       // on the desktop, root-window coordinates
};

class DesktopCapturer : public QObject
{
    Q_OBJECT
public:
    using SourcesCallback = std::function<void(const QList<DesktopCaptureSource> &sources, const QString &error)>;

    explicit DesktopCapturer(QObject *parent = nullptr);
    ~DesktopCapturer() override;

    QSize thumbnailSize() const { return m_thumbnailSize; }
    void setThumbnailSize(const QSize &size) { m_thumbnailSize = size; }

    // Lists the sources of the given types; done runs on this thread. The list
    // also becomes the known set that updateSources() compares against.
    void getSources(const QList<DesktopCaptureSource::Type> &types, SourcesCallback done);
    // Refreshes the known sources of these types; differences arrive as
    // sourceAdded, sourceRemoved, thumbnailChanged and sourceChanged.
    void updateSources(const QList<DesktopCaptureSource::Type> &types);
    QList<DesktopCaptureSource> sources() const { return m_sources; }

    // Synchronous look-ups on the caller's thread (a short X11 round trip).
    static std::optional<QRect> sourceGeometry(const QString &id);

signals:
    void sourceAdded(const zuno::webrtc::DesktopCaptureSource &source);
    void sourceRemoved(const zuno::webrtc::DesktopCaptureSource &source);
    void thumbnailChanged(const zuno::webrtc::DesktopCaptureSource &source);
    // name or rectangle changed (a window was renamed or moved)
    void sourceChanged(const zuno::webrtc::DesktopCaptureSource &source);

private:
    void request(const QList<DesktopCaptureSource::Type> &types, SourcesCallback done, bool emitChanges);
    void merge(const QList<DesktopCaptureSource::Type> &types, const QList<DesktopCaptureSource> &fresh,
               bool emitChanges);

    QThread m_thread;
    QObject *m_worker = nullptr;
    QSize m_thumbnailSize{320, 180};
    QList<DesktopCaptureSource> m_sources;
};

} // namespace zuno::webrtc
