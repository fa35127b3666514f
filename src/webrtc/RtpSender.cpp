#include "webrtc/RtpSender.h"

#include "webrtc/FrameConverter.h"
#include "webrtc/GstSupport.h"

#include <QTimer>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

namespace zuno::webrtc {

using namespace detail;

namespace detail {

// Shared between the UI thread (parameters), the track's streaming thread
// (frames) and the encoder's thread (appsrc's need-data); the fields under
// `mutex` are the ones they share.
//
// Frames are converted to I420 only when the encoder is ready for one: the
// newest captured frame waits in `pending` (an older one is dropped), and the
// encoder's thread converts it when appsrc asks for data; when the encoder
// is already waiting, the capture thread converts and pushes at once. So a
// busy encoder costs dropped frames, never queued ones or wasted conversions.
struct SenderChain
{
    GstElement *pipeline = nullptr;
    GstElement *webrtc = nullptr;
    GstElement *appsrc = nullptr;
    GstElement *encoder = nullptr;
    GstElement *tee = nullptr;
    GstPad *webrtcPad = nullptr;
    QList<GstElement *> elements;

    std::mutex mutex;
    int inWidth = 0;
    int inHeight = 0;
    double scaleDown = 1.0;
    int outWidth = 0;
    int outHeight = 0;
    int maxRate = 30;
    qint64 lastAcceptedNs = 0;
    GstSample *pending = nullptr; // newest frame not yet converted
    bool encoderWaiting = false;  // appsrc asked for data and got none

    // Capture thread only: the last frame let through, to notice a screen that
    // does not change. After a change the encoder gets kRefineFrames more
    // copies (CBR sharpens a still picture over a few frames), then one a
    // second; a key-frame request, new parameters or a pause in the frames
    // (track disabled) let the next frame through at once. Encoding unchanged
    // frames was most of the CPU of sharing a still desktop.
    static constexpr int kRefineFrames = 10;
    static constexpr qint64 kStillFrameIntervalNs = 1'000'000'000;
    static constexpr qint64 kPauseNs = 500'000'000;
    GstSample *previous = nullptr;
    int unchangedRun = 0;
    qint64 previousNs = 0;
    qint64 lastArrivalNs = 0;
    std::atomic<bool> refresh{false}; // any thread

    std::mutex convertMutex; // one conversion at a time; held only while converting
    FrameConverter converter;
    GstCaps *pushedCaps = nullptr;
    GstClockTime lastPts = GST_CLOCK_TIME_NONE;

    ~SenderChain()
    {
        if (pending)
            gst_sample_unref(pending);
        if (previous)
            gst_sample_unref(previous);
        if (pushedCaps)
            gst_caps_unref(pushedCaps);
    }

    // Called with mutex held.
    void applyScaleLocked()
    {
        if (inWidth <= 0 || inHeight <= 0)
            return;
        outWidth = qMax(2, int(std::lround(inWidth / scaleDown)) & ~1);
        outHeight = qMax(2, int(std::lround(inHeight / scaleDown)) & ~1);
    }

    // Capture thread: every frame of the track.
    void push(GstSample *sample)
    {
        if (!gst_sample_get_buffer(sample) || !gst_sample_get_caps(sample))
            return;
        GstVideoInfo info;
        if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)))
            return;
        const qint64 now = steadyNs();
        {
            std::lock_guard lock(mutex);
            // At most maxRate frames a second; a frame may come up to a quarter
            // period early (capture jitter) and still count for its slot.
            const qint64 period = 1'000'000'000LL / qMax(1, maxRate);
            if (lastAcceptedNs && now - lastAcceptedNs < period - period / 4)
                return;
            lastAcceptedNs = now;
            if (GST_VIDEO_INFO_WIDTH(&info) != inWidth || GST_VIDEO_INFO_HEIGHT(&info) != inHeight) {
                inWidth = GST_VIDEO_INFO_WIDTH(&info);
                inHeight = GST_VIDEO_INFO_HEIGHT(&info);
                applyScaleLocked();
            }
        }
        if (skipUnchanged(sample, now))
            return;
        {
            std::lock_guard lock(mutex);
            if (!encoderWaiting) {
                if (pending)
                    gst_sample_unref(pending);
                pending = gst_sample_ref(sample);
                return;
            }
            encoderWaiting = false;
        }
        convertAndPush(sample);
    }

    // After the track is detached (no push runs any more): keep no frame of its capture.
    void dropFrames()
    {
        std::lock_guard lock(mutex);
        if (pending)
            gst_sample_unref(std::exchange(pending, nullptr));
        if (previous)
            gst_sample_unref(std::exchange(previous, nullptr));
    }

    // Capture thread: whether the frame repeats the previous one long enough to be left out.
    bool skipUnchanged(GstSample *sample, qint64 now)
    {
        const bool paused = lastArrivalNs && now - lastArrivalNs > kPauseNs;
        lastArrivalNs = now;
        const bool forced = refresh.exchange(false);
        const bool same = previous && !paused && !forced && sameFrame(previous, sample);
        if (same && unchangedRun >= kRefineFrames && now - previousNs < kStillFrameIntervalNs)
            return true;
        unchangedRun = same ? unchangedRun + 1 : 0;
        if (previous)
            gst_sample_unref(previous);
        previous = gst_sample_ref(sample);
        previousNs = now;
        return false;
    }

    // Same caps and the same pixels (packed BGRx/BGRA; anything else counts as changed).
    static bool sameFrame(GstSample *a, GstSample *b)
    {
        GstBuffer *ba = gst_sample_get_buffer(a);
        GstBuffer *bb = gst_sample_get_buffer(b);
        if (ba == bb)
            return true;
        if (!gst_caps_is_equal(gst_sample_get_caps(a), gst_sample_get_caps(b)))
            return false;
        GstVideoInfo info;
        if (!gst_video_info_from_caps(&info, gst_sample_get_caps(a))
            || (GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_BGRx
                && GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_BGRA))
            return false;
        GstVideoFrame fa, fb;
        if (!gst_video_frame_map(&fa, &info, ba, GST_MAP_READ))
            return false;
        if (!gst_video_frame_map(&fb, &info, bb, GST_MAP_READ)) {
            gst_video_frame_unmap(&fa);
            return false;
        }
        const size_t rowBytes = size_t(GST_VIDEO_INFO_WIDTH(&info)) * 4;
        const auto *pa = static_cast<const guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(&fa, 0));
        const auto *pb = static_cast<const guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(&fb, 0));
        const int sa = GST_VIDEO_FRAME_PLANE_STRIDE(&fa, 0);
        const int sb = GST_VIDEO_FRAME_PLANE_STRIDE(&fb, 0);
        // A capture that saw nothing change sends its last frame's memory again.
        bool same = true;
        for (int y = 0; same && (pa != pb || sa != sb) && y < GST_VIDEO_INFO_HEIGHT(&info); ++y)
            same = std::memcmp(pa + qsizetype(y) * sa, pb + qsizetype(y) * sb, rowBytes) == 0;
        gst_video_frame_unmap(&fb);
        gst_video_frame_unmap(&fa);
        return same;
    }

    // Encoder thread: appsrc's queue is empty.
    void needData()
    {
        GstSample *sample = nullptr;
        {
            std::lock_guard lock(mutex);
            sample = std::exchange(pending, nullptr);
            if (!sample) {
                encoderWaiting = true;
                return;
            }
        }
        convertAndPush(sample);
        gst_sample_unref(sample);
    }

    void convertAndPush(GstSample *sample)
    {
        int w = 0, h = 0;
        {
            std::lock_guard lock(mutex);
            w = outWidth;
            h = outHeight;
        }
        std::lock_guard convertLock(convertMutex);
        GstBuffer *out = converter.toI420(sample, w, h);
        if (!out)
            return;
        if (!pushedCaps || !gst_caps_is_equal(pushedCaps, converter.caps())) {
            gst_caps_replace(&pushedCaps, converter.caps());
            gst_app_src_set_caps(GST_APP_SRC(appsrc), pushedCaps);
        }
        // Frames come from another pipeline: stamp them with our running time.
        GstClockTime pts = runningTime(appsrc);
        if (GST_CLOCK_TIME_IS_VALID(lastPts) && (!GST_CLOCK_TIME_IS_VALID(pts) || pts <= lastPts))
            pts = lastPts + 1;
        lastPts = pts;
        GST_BUFFER_PTS(out) = pts;
        GST_BUFFER_DTS(out) = GST_CLOCK_TIME_NONE;
        gst_app_src_push_buffer(GST_APP_SRC(appsrc), out);
    }

    static qint64 steadyNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

} // namespace detail

namespace {

GstElement *make(const char *factory, QList<GstElement *> &list)
{
    GstElement *e = gst_element_factory_make(factory, nullptr);
    if (e)
        list << e;
    return e;
}

GstWebRTCPriorityType priorityFromText(const QString &p)
{
    if (p == u"very-low")
        return GST_WEBRTC_PRIORITY_TYPE_VERY_LOW;
    if (p == u"medium")
        return GST_WEBRTC_PRIORITY_TYPE_MEDIUM;
    if (p == u"high")
        return GST_WEBRTC_PRIORITY_TYPE_HIGH;
    return GST_WEBRTC_PRIORITY_TYPE_LOW;
}

constexpr int kDefaultBitrate = 4'000'000;
constexpr int kDefaultFrameRate = 30;

} // namespace

RtpSender::RtpSender(GstElement *pipeline, GstElement *webrtc, const MediaStreamTrackPtr &track,
                     const QStringList &streamIds, QObject *parent)
    : QObject(parent)
    , m_track(track)
    , m_kind(track->kind())
    , m_streamIds(streamIds)
{
    if (m_kind != u"video") {
        qCWarning(lcWebRtc) << "[WebRTC] only video tracks can be sent";
        return;
    }
    auto chain = std::make_shared<SenderChain>();
    chain->pipeline = pipeline;
    chain->webrtc = webrtc;
    QList<GstElement *> &els = chain->elements;
    chain->appsrc = make("appsrc", els);
    chain->encoder = make("vp8enc", els);
    GstElement *pay = make("rtpvp8pay", els);
    chain->tee = make("tee", els);
    if (els.size() != 4) {
        qCWarning(lcWebRtc) << "[WebRTC] missing GStreamer elements for sending video";
        for (GstElement *e : els)
            gst_object_unref(e);
        return;
    }
    // appsrc holds at most one converted frame (an older one is dropped) and its
    // thread runs the encoder: the frame in flight is the only delay.
    g_object_set(chain->appsrc, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", FALSE, "block", FALSE,
                 "max-buffers", guint64(1), "leaky-type", 2 /* downstream: drop old */, "emit-signals", FALSE,
                 nullptr);
    const int fps = track->settings().frameRate > 0 ? int(std::lround(track->settings().frameRate)) : kDefaultFrameRate;
    chain->maxRate = fps;
    g_object_set(chain->encoder, "deadline", gint64(1), "cpu-used", 8, "threads", 1, "lag-in-frames", 0,
                 "end-usage", 1 /* cbr */, "target-bitrate", kDefaultBitrate, "buffer-initial-size", 500,
                 "buffer-optimal-size", 600, "buffer-size", 1000, "error-resilient", 1, nullptr);
    g_object_set(pay, "pt", 96u, "mtu", 1200u, "picture-id-mode", 2 /* 15 bit */, nullptr);
    for (GstElement *e : els)
        gst_bin_add(GST_BIN(pipeline), e);
    if (!gst_element_link_many(chain->appsrc, chain->encoder, pay, chain->tee, nullptr)) {
        qCWarning(lcWebRtc) << "[WebRTC] cannot link the sending chain";
        return;
    }
    {
        // A key frame asked for by the receiver (picture loss) must not wait for the screen to change.
        GstPad *encoderSrc = gst_element_get_static_pad(chain->encoder, "src");
        gst_pad_add_probe(
            encoderSrc, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
            [](GstPad *, GstPadProbeInfo *info, gpointer data) -> GstPadProbeReturn {
                if (gst_video_event_is_force_key_unit(GST_PAD_PROBE_INFO_EVENT(info)))
                    (*static_cast<std::shared_ptr<SenderChain> *>(data))->refresh = true;
                return GST_PAD_PROBE_OK;
            },
            new std::shared_ptr<SenderChain>(chain),
            [](gpointer data) { delete static_cast<std::shared_ptr<SenderChain> *>(data); });
        gst_object_unref(encoderSrc);
    }
    {
        GstAppSrcCallbacks callbacks{};
        callbacks.need_data = [](GstAppSrc *, guint, gpointer data) {
            (*static_cast<std::shared_ptr<SenderChain> *>(data))->needData();
        };
        gst_app_src_set_callbacks(GST_APP_SRC(chain->appsrc), &callbacks, new std::shared_ptr<SenderChain>(chain),
                                  [](gpointer data) { delete static_cast<std::shared_ptr<SenderChain> *>(data); });
    }
    chain->webrtcPad = gst_element_request_pad_simple(webrtc, "sink_%u");
    GstPad *teeSrc = gst_element_request_pad_simple(chain->tee, "src_%u");
    const bool linked = chain->webrtcPad && gst_pad_link(teeSrc, chain->webrtcPad) == GST_PAD_LINK_OK;
    gst_object_unref(teeSrc);
    if (!linked) {
        qCWarning(lcWebRtc) << "[WebRTC] cannot link the sending chain to webrtcbin";
        return;
    }
    GstWebRTCRTPTransceiver *transceiver = nullptr;
    g_object_get(chain->webrtcPad, "transceiver", &transceiver, nullptr);
    if (transceiver) {
        GstCaps *rtpCaps = gst_caps_from_string(
            "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000,rtcp-fb-nack-pli=true");
        g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, "codec-preferences",
                     rtpCaps, nullptr);
        gst_caps_unref(rtpCaps);
        gst_object_unref(transceiver);
    }
    if (!streamIds.isEmpty() && g_object_class_find_property(G_OBJECT_GET_CLASS(chain->webrtcPad), "msid"))
        g_object_set(chain->webrtcPad, "msid", streamIds.first().toUtf8().constData(), nullptr);
    for (GstElement *e : els)
        gst_element_sync_state_with_parent(e);

    m_chain = chain;
    {
        std::lock_guard lock(chain->mutex);
        int w = 0, h = 0;
        track->hub()->lastSize(&w, &h);
        if (w <= 0) {
            w = track->settings().width;
            h = track->settings().height;
        }
        chain->inWidth = w;
        chain->inHeight = h;
        chain->applyScaleLocked();
    }
    m_hubSink = track->hub()->add([chain](GstSample *s) { chain->push(s); });
    track->addRtpTap({pipeline, chain->tee});

    RtpEncodingParameters enc;
    enc.maxBitrate = kDefaultBitrate;
    enc.maxFramerate = fps;
    m_parameters.encodings = {enc};
}

RtpSender::~RtpSender()
{
    detachTrack();
}

void RtpSender::detachTrack()
{
    if (m_track && m_chain) {
        m_track->hub()->remove(m_hubSink);
        m_chain->dropFrames();
        m_track->removeRtpTap(m_chain->tee);
    }
    m_track.reset();
}

void RtpSender::releaseFromPipeline()
{
    detachTrack();
    if (m_chain && m_chain->webrtcPad) {
        gst_object_unref(m_chain->webrtcPad);
        m_chain->webrtcPad = nullptr;
    }
}

QString RtpSender::apply(const RtpParameters &p)
{
    if (!m_chain)
        return QStringLiteral("Sender has no encoder");
    if (p.encodings.isEmpty())
        return QStringLiteral("Parameters have no encodings");
    const RtpEncodingParameters &e = p.encodings.first();
    if (e.scaleResolutionDownBy < 1.0)
        return QStringLiteral("scaleResolutionDownBy must be at least 1");
    if (e.maxBitrate && *e.maxBitrate <= 0)
        return QStringLiteral("maxBitrate must be positive");
    if (e.maxFramerate && *e.maxFramerate <= 0)
        return QStringLiteral("maxFramerate must be positive");
    static const QStringList prefs{QStringLiteral("maintain-framerate"), QStringLiteral("maintain-resolution"),
                                   QStringLiteral("balanced")};
    if (!prefs.contains(p.degradationPreference))
        return QStringLiteral("Unknown degradationPreference: ") + p.degradationPreference;

    // CBR: the target is the maximum. The encoder has no separate floor; a
    // minimum above the maximum is refused, otherwise it is kept as given.
    if (e.minBitrate && e.maxBitrate && *e.minBitrate > *e.maxBitrate)
        return QStringLiteral("minBitrate is above maxBitrate");
    const qint64 bitrate = e.maxBitrate.value_or(kDefaultBitrate);
    g_object_set(m_chain->encoder, "target-bitrate", int(qMin<qint64>(bitrate, G_MAXINT)), nullptr);
    // Resolution may drop under pressure only when the preference allows it;
    // frames may be skipped only when frame rate is not to be kept.
    const bool keepResolution = p.degradationPreference == u"maintain-resolution";
    const bool keepFramerate = p.degradationPreference == u"maintain-framerate";
    g_object_set(m_chain->encoder, "resize-allowed", gboolean(!keepResolution), "dropframe-threshold",
                 keepFramerate ? 0 : 30, nullptr);
    {
        std::lock_guard lock(m_chain->mutex);
        if (e.maxFramerate)
            m_chain->maxRate = qMax(1, int(std::lround(*e.maxFramerate)));
        m_chain->scaleDown = e.scaleResolutionDownBy;
        m_chain->applyScaleLocked();
    }
    m_chain->refresh = true; // show the new settings even on a still screen
    if (m_chain->webrtcPad) {
        GstWebRTCRTPTransceiver *transceiver = nullptr;
        g_object_get(m_chain->webrtcPad, "transceiver", &transceiver, nullptr);
        if (transceiver) {
            GstWebRTCRTPSender *sender = nullptr;
            g_object_get(transceiver, "sender", &sender, nullptr);
            if (sender) {
                gst_webrtc_rtp_sender_set_priority(sender, priorityFromText(e.priority));
                gst_object_unref(sender);
            }
            gst_object_unref(transceiver);
        }
    }
    return {};
}

void RtpSender::setParameters(const RtpParameters &parameters, DoneCallback done)
{
    const QString error = apply(parameters);
    if (error.isEmpty())
        m_parameters = parameters;
    if (done)
        QMetaObject::invokeMethod(this, [done = std::move(done), error] { done(error); }, Qt::QueuedConnection);
}

RtpSender::Applied RtpSender::applied() const
{
    Applied a;
    if (!m_chain)
        return a;
    gboolean resize = FALSE;
    g_object_get(m_chain->encoder, "target-bitrate", &a.targetBitrate, "resize-allowed", &resize,
                 "dropframe-threshold", &a.dropframeThreshold, nullptr);
    a.resizeAllowed = resize;
    std::lock_guard lock(m_chain->mutex);
    a.maxRate = m_chain->maxRate;
    a.width = m_chain->outWidth;
    a.height = m_chain->outHeight;
    return a;
}

} // namespace zuno::webrtc
