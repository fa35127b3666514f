/*
 * Lists shareable screens and windows off the caller's thread and keeps the last known set.
 * request() posts a job to a worker on a private thread; the worker lazily makes the X11 backend
 * there, reads each requested type, and posts the result back to this object. merge() replaces the
 * known sources of those types, and when the call came from updateSources() it emits the
 * differences. Without the X11 backend every request fails with an error and leaves the known set
 * unchanged.
 */
#include "webrtc/DesktopCapturer.h"

#include "webrtc/GstSupport.h"

#ifdef ZUNO_WEBRTC_X11
#include "webrtc/DesktopSourcesX11.h"
#endif

#include <memory>

namespace zuno::webrtc {

namespace {

#ifdef ZUNO_WEBRTC_X11
using Backend = detail::DesktopSourcesX11;
#endif

// Lives on the capturer's thread and keeps that thread's display connection.
class SourcesWorker : public QObject
{
public:
#ifdef ZUNO_WEBRTC_X11
    // Created on first use on the worker thread and kept for later requests; returns null whenever
    // the display could not be opened.
    Backend *backend()
    {
        if (!m_backend)
            m_backend = std::make_unique<Backend>();
        return m_backend->isOpen() ? m_backend.get() : nullptr;
    }

private:
    std::unique_ptr<Backend> m_backend;
#endif
};

} // namespace

DesktopCapturer::DesktopCapturer(QObject *parent)
    : QObject(parent)
{
    detail::ensureGstInitialized(); // a share is coming: get the DTLS certificate ready
    m_thread.setObjectName(QStringLiteral("zuno-desktop-src"));
    m_worker = new SourcesWorker;
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

DesktopCapturer::~DesktopCapturer()
{
    m_thread.quit();
    m_thread.wait();
}

void DesktopCapturer::getSources(const QList<DesktopCaptureSource::Type> &types, SourcesCallback done)
{
    request(types, std::move(done), false);
}

void DesktopCapturer::updateSources(const QList<DesktopCaptureSource::Type> &types)
{
    request(types, {}, true);
}

void DesktopCapturer::request(const QList<DesktopCaptureSource::Type> &types, SourcesCallback done, bool emitChanges)
{
    // Copied here so the worker never reads m_thumbnailSize across threads.
    const QSize thumb = m_thumbnailSize;
    auto *worker = static_cast<SourcesWorker *>(m_worker);
    QMetaObject::invokeMethod(
        m_worker,
        [this, worker, types, thumb, done = std::move(done), emitChanges]() mutable {
            QList<DesktopCaptureSource> found;
            QString error;
#ifdef ZUNO_WEBRTC_X11
            if (Backend *b = worker->backend()) {
                for (DesktopCaptureSource::Type t : types)
                    found += b->list(t, thumb);
            } else {
                error = QStringLiteral("Cannot open the X display");
            }
#else
            Q_UNUSED(worker);
            Q_UNUSED(thumb);
            error = QStringLiteral("Desktop capture is not supported on this platform");
#endif
            // The capturer outlives this call: its destructor waits for this thread.
            QMetaObject::invokeMethod(
                this,
                [this, types, found, error, done = std::move(done), emitChanges] {
                    // On error the known set is left untouched, and done gets an empty list with
                    // the message.
                    if (error.isEmpty())
                        merge(types, found, emitChanges);
                    if (done)
                        done(found, error);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

// Sources of unrequested types are kept as they are; requested types are replaced by fresh.
// Example: known screen:0 and window:5, a Window refresh finding window:7 keeps screen:0, removes
// window:5 and adds window:7.
void DesktopCapturer::merge(const QList<DesktopCaptureSource::Type> &types, const QList<DesktopCaptureSource> &fresh,
                            bool emitChanges)
{
    QList<DesktopCaptureSource> kept;
    QList<DesktopCaptureSource> removed;
    for (const DesktopCaptureSource &old : std::as_const(m_sources)) {
        if (!types.contains(old.type)) {
            kept << old;
            continue;
        }
        const bool still = std::any_of(fresh.begin(), fresh.end(), [&](const auto &s) { return s.id == old.id; });
        if (!still)
            removed << old;
    }
    QList<DesktopCaptureSource> added, thumbs, changed;
    for (const DesktopCaptureSource &s : fresh) {
        const auto it = std::find_if(m_sources.cbegin(), m_sources.cend(), [&](const auto &o) { return o.id == s.id; });
        if (it == m_sources.cend()) {
            added << s;
            continue;
        }
        // A source can appear in both thumbs and changed; signals go out as removals, additions,
        // thumbnails, then name or rectangle changes.
        if (it->thumbnail != s.thumbnail)
            thumbs << s;
        if (it->name != s.name || it->rect != s.rect)
            changed << s;
    }
    m_sources = kept + fresh;
    if (!emitChanges)
        return;
    for (const auto &s : std::as_const(removed))
        emit sourceRemoved(s);
    for (const auto &s : std::as_const(added))
        emit sourceAdded(s);
    for (const auto &s : std::as_const(thumbs))
        emit thumbnailChanged(s);
    for (const auto &s : std::as_const(changed))
        emit sourceChanged(s);
}

std::optional<QRect> DesktopCapturer::sourceGeometry(const QString &id)
{
#ifdef ZUNO_WEBRTC_X11
    // A temporary backend on the caller's thread; it uses the same shared display as the worker's.
    return detail::DesktopSourcesX11().geometry(id);
#else
    Q_UNUSED(id);
    return std::nullopt;
#endif
}

} // namespace zuno::webrtc
