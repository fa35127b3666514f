/*
 * Implements track state. createLocal makes tracks that own a capture pipeline, and createRemote
 * makes tracks fed through a peer connection's frame hub. Enabling and ending are passed on to the
 * hub, and ending releases the pipeline through disposeAsync. The tap list holds references to the
 * bins and tees that recorders attach to. A timer can poll a rectangle query so that the capture
 * rectangle follows a moving window.
 */
#include "webrtc/MediaStreamTrack.h"

#include "webrtc/GstSupport.h"

#include <QUuid>

namespace zuno::webrtc {

using namespace detail;

// Drops the tap references taken in addRtpTap; a pipeline that markEnded has not released yet is
// disposed here.
MediaStreamTrack::~MediaStreamTrack()
{
    for (const RtpTap &tap : std::as_const(m_taps)) {
        gst_object_unref(tap.tee);
        gst_object_unref(tap.bin);
    }
    if (m_pipeline)
        disposeAsync(m_pipeline);
}

std::shared_ptr<MediaStreamTrack> MediaStreamTrack::createLocal(const QString &kind, const QString &label,
                                                                FrameHubPtr hub, GstElement *pipeline,
                                                                const Settings &settings)
{
    // Created with new rather than make_shared because the constructor is private.
    std::shared_ptr<MediaStreamTrack> t(new MediaStreamTrack);
    t->m_id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    t->m_kind = kind;
    t->m_label = label;
    t->m_hub = std::move(hub);
    t->m_pipeline = pipeline;
    t->m_settings = settings;
    return t;
}

std::shared_ptr<MediaStreamTrack> MediaStreamTrack::createRemote(const QString &id, const QString &kind,
                                                                 FrameHubPtr hub)
{
    std::shared_ptr<MediaStreamTrack> t(new MediaStreamTrack);
    t->m_id = id.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : id;
    t->m_kind = kind;
    // The label is derived from the kind, e.g. "remote video".
    t->m_label = QStringLiteral("remote ") + kind;
    t->m_remote = true;
    t->m_hub = std::move(hub);
    return t;
}

void MediaStreamTrack::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    if (m_hub)
        m_hub->setEnabled(enabled);
    emit enabledChanged(enabled);
}

void MediaStreamTrack::stop()
{
    markEnded(QString());
}

// An empty reason ends the track without a warning, as stop() does; a second call returns early,
// so ended() is emitted only once.
void MediaStreamTrack::markEnded(const QString &reason)
{
    if (m_readyState == ReadyState::Ended)
        return;
    if (!reason.isEmpty())
        qCWarning(lcWebRtc).noquote() << "[WebRTC] track" << m_label << "ended:" << reason;
    m_readyState = ReadyState::Ended;
    m_rectTimer.stop();
    if (m_hub)
        m_hub->setEnabled(false);
    if (m_pipeline) {
        disposeAsync(m_pipeline);
        m_pipeline = nullptr;
    }
    emit ended();
}

void MediaStreamTrack::addRtpTap(const RtpTap &tap)
{
    // Takes its own references on both elements; removeRtpTap or the destructor drops them.
    m_taps.append(RtpTap{GST_ELEMENT(gst_object_ref(tap.bin)), GST_ELEMENT(gst_object_ref(tap.tee))});
}

void MediaStreamTrack::removeRtpTap(GstElement *tee)
{
    for (qsizetype i = 0; i < m_taps.size(); ++i) {
        if (m_taps[i].tee != tee)
            continue;
        // Emitted while the references are still held, so that a listener such as a recorder can
        // detach from the tee before it goes.
        emit rtpTapRemoved(tee);
        RtpTap tap = m_taps.takeAt(i);
        gst_object_unref(tap.tee);
        gst_object_unref(tap.bin);
        return;
    }
}

// Only the first tap is offered.
std::optional<MediaStreamTrack::RtpTap> MediaStreamTrack::rtpTap() const
{
    if (m_taps.isEmpty())
        return std::nullopt;
    return m_taps.first();
}

void MediaStreamTrack::followCaptureRect(std::function<QRect()> query, int intervalMs)
{
    m_rectQuery = std::move(query);
    m_rectTimer.setInterval(intervalMs);
    // On each tick the query's result goes through setCaptureRect, which ignores empty and
    // unchanged rectangles.
    connect(&m_rectTimer, &QTimer::timeout, this, [this] {
        if (m_rectQuery)
            setCaptureRect(m_rectQuery());
    });
    m_rectTimer.start();
}

void MediaStreamTrack::setCaptureRect(const QRect &rect)
{
    if (rect.isEmpty() || rect == m_captureRect)
        return;
    m_captureRect = rect;
    emit captureRectChanged(rect);
}

} // namespace zuno::webrtc
