/*
 * Turns each frame a track's hub delivers into a QImage that shares the mapped GStreamer buffer,
 * and keeps it as the latest frame in state shared with the streaming callback. The callback posts
 * at most one deliver call to the sink's thread at a time. deliver clears that pending mark and
 * emits the size and frame signals. The state lives behind a shared_ptr, so the callback holds it
 * by itself, and every reader locks the same mutex.
 */
#include "webrtc/VideoFrameSink.h"

#include "webrtc/GstSupport.h"

#include <QPointer>

#include <chrono>
#include <mutex>

#include <gst/video/video.h>

namespace zuno::webrtc {

struct VideoFrameSink::Shared
{
    std::mutex mutex;
    QImage latest;
    // Set by the first frame after a delivery and cleared by deliver. Frames in between only
    // replace latest, so at most one post waits.
    bool pending = false;
    quint64 count = 0;
    DirectObserver observer;
};

namespace {
struct MappedFrame
{
    GstBuffer *buffer;
    GstVideoFrame frame;
};
} // namespace

QImage imageFromSample(GstSample *sample)
{
    GstCaps *caps = gst_sample_get_caps(sample);
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps))
        return {};
    const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&info);
    if (format != GST_VIDEO_FORMAT_BGRx && format != GST_VIDEO_FORMAT_BGRA)
        return {};
    // The heap record holds its own buffer reference and the mapping, so the pixels stay valid
    // until the last QImage copy is gone; the cleanup function below unmaps, unrefs and deletes
    // it.
    auto *mapped = new MappedFrame{gst_buffer_ref(buffer), {}};
    if (!gst_video_frame_map(&mapped->frame, &info, mapped->buffer, GST_MAP_READ)) {
        gst_buffer_unref(mapped->buffer);
        delete mapped;
        return {};
    }
    return QImage(
        static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&mapped->frame, 0)), GST_VIDEO_INFO_WIDTH(&info),
        GST_VIDEO_INFO_HEIGHT(&info), GST_VIDEO_FRAME_PLANE_STRIDE(&mapped->frame, 0), QImage::Format_RGB32,
        [](void *p) {
            auto *m = static_cast<MappedFrame *>(p);
            gst_video_frame_unmap(&m->frame);
            gst_buffer_unref(m->buffer);
            delete m;
        },
        mapped);
}

VideoFrameSink::VideoFrameSink(QObject *parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
}

VideoFrameSink::~VideoFrameSink()
{
    setTrack(nullptr);
}

void VideoFrameSink::setTrack(const MediaStreamTrackPtr &track)
{
    if (track == m_track)
        return;
    if (m_track && m_sinkId)
        m_track->hub()->remove(m_sinkId); // returns once no delivery runs
    m_sinkId = 0;
    m_track = track;
    if (!m_track || !m_track->hub())
        return;
    // The callback captures a copy of the shared state, not this, and reaches the sink only
    // through the relay's post.
    std::shared_ptr<Shared> shared = m_shared;
    auto relay = detail::makeRelay(this);
    m_sinkId = m_track->hub()->add([shared, relay](GstSample *sample) {
        QImage image = imageFromSample(sample);
        if (image.isNull())
            return;
        const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
        bool post = false;
        DirectObserver observer;
        {
            std::lock_guard lock(shared->mutex);
            shared->latest = image;
            ++shared->count;
            post = !shared->pending;
            shared->pending = true;
            // Copied under the lock but called after it, so a slow observer does not block
            // latestFrame, frameCount or setDirectObserver.
            observer = shared->observer;
        }
        if (observer)
            observer(image, now);
        if (post)
            relay->post<VideoFrameSink>([](VideoFrameSink *s) { s->deliver(); });
    });
}

void VideoFrameSink::deliver()
{
    QSize size;
    {
        std::lock_guard lock(m_shared->mutex);
        // Cleared before the size is read, so a frame arriving from here on posts a new delivery.
        m_shared->pending = false;
        size = m_shared->latest.size();
    }
    if (size != m_size) {
        m_size = size;
        emit frameSizeChanged(size);
    }
    emit frameReceived();
}

QImage VideoFrameSink::latestFrame() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->latest;
}

quint64 VideoFrameSink::frameCount() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->count;
}

void VideoFrameSink::setDirectObserver(DirectObserver observer)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->observer = std::move(observer);
}

} // namespace zuno::webrtc
