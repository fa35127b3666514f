#include "webrtc/RtpSender.h"

#include "webrtc/GstSupport.h"

#include <QTimer>

#include <cmath>
#include <mutex>

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

namespace zuno::webrtc {

using namespace detail;

namespace detail {

// Shared between the UI thread (parameters) and the track's streaming thread
// (frames); the fields under mutex are the only ones both touch.
struct SenderChain
{
    GstElement *pipeline = nullptr;
    GstElement *webrtc = nullptr;
    GstElement *appsrc = nullptr;
    GstElement *rate = nullptr;
    GstElement *capsfilter = nullptr;
    GstElement *encoder = nullptr;
    GstElement *tee = nullptr;
    GstPad *webrtcPad = nullptr;
    QList<GstElement *> elements;

    std::mutex mutex;
    GstCaps *inputCaps = nullptr;
    int inWidth = 0;
    int inHeight = 0;
    double scaleDown = 1.0;
    int outWidth = 0;
    int outHeight = 0;

    ~SenderChain()
    {
        if (inputCaps)
            gst_caps_unref(inputCaps);
    }

    // Called with mutex held.
    void applyScaleLocked()
    {
        if (inWidth <= 0 || inHeight <= 0)
            return;
        const int w = qMax(2, int(std::lround(inWidth / scaleDown)) & ~1);
        const int h = qMax(2, int(std::lround(inHeight / scaleDown)) & ~1);
        if (w == outWidth && h == outHeight)
            return;
        outWidth = w;
        outHeight = h;
        GstCaps *caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT, w,
                                            "height", G_TYPE_INT, h, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1,
                                            nullptr);
        g_object_set(capsfilter, "caps", caps, nullptr);
        gst_caps_unref(caps);
    }

    void push(GstSample *sample)
    {
        GstBuffer *in = gst_sample_get_buffer(sample);
        GstCaps *caps = gst_sample_get_caps(sample);
        if (!in || !caps)
            return;
        {
            std::lock_guard lock(mutex);
            if (!inputCaps || !gst_caps_is_equal(inputCaps, caps)) {
                gst_caps_replace(&inputCaps, caps);
                GstVideoInfo info;
                if (gst_video_info_from_caps(&info, caps)) {
                    inWidth = GST_VIDEO_INFO_WIDTH(&info);
                    inHeight = GST_VIDEO_INFO_HEIGHT(&info);
                }
                gst_app_src_set_caps(GST_APP_SRC(appsrc), caps);
                applyScaleLocked();
            }
        }
        // Frames come from another pipeline: stamp them with our running time.
        GstBuffer *out = gst_buffer_copy(in); // shares the memory
        GST_BUFFER_PTS(out) = runningTime(appsrc);
        GST_BUFFER_DTS(out) = GST_CLOCK_TIME_NONE;
        gst_app_src_push_buffer(GST_APP_SRC(appsrc), out);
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
    chain->rate = make("videorate", els);
    GstElement *scale = make("videoscale", els);
    GstElement *convert = make("videoconvert", els);
    chain->capsfilter = make("capsfilter", els);
    GstElement *queue = make("queue", els);
    chain->encoder = make("vp8enc", els);
    GstElement *pay = make("rtpvp8pay", els);
    chain->tee = make("tee", els);
    if (els.size() != 9) {
        qCWarning(lcWebRtc) << "[WebRTC] missing GStreamer elements for sending video";
        for (GstElement *e : els)
            gst_object_unref(e);
        return;
    }
    // appsrc keeps at most one frame; older ones are dropped, never queued.
    g_object_set(chain->appsrc, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", FALSE, "block", FALSE,
                 "max-buffers", guint64(1), "leaky-type", 2 /* downstream: drop old */, nullptr);
    const int fps = track->settings().frameRate > 0 ? int(std::lround(track->settings().frameRate)) : kDefaultFrameRate;
    g_object_set(chain->rate, "drop-only", TRUE, "max-rate", fps, "skip-to-first", TRUE, nullptr);
    // One frame in flight before the encoder: a busy encoder drops frames instead of adding delay.
    g_object_set(queue, "max-size-buffers", 1u, "max-size-bytes", 0u, "max-size-time", guint64(0), "leaky", 2,
                 nullptr);
    g_object_set(chain->encoder, "deadline", gint64(1), "cpu-used", 8, "threads", 1, "lag-in-frames", 0,
                 "end-usage", 1 /* cbr */, "target-bitrate", kDefaultBitrate, "buffer-initial-size", 500,
                 "buffer-optimal-size", 600, "buffer-size", 1000, "error-resilient", 1, nullptr);
    // Colour conversion of a full frame is the biggest cost before the encoder; use both cores.
    g_object_set(convert, "n-threads", 2u, nullptr);
    g_object_set(pay, "pt", 96u, "mtu", 1200u, "picture-id-mode", 2 /* 15 bit */, nullptr);
    for (GstElement *e : els)
        gst_bin_add(GST_BIN(pipeline), e);
    if (!gst_element_link_many(chain->appsrc, chain->rate, scale, convert, chain->capsfilter, queue, chain->encoder,
                               pay, chain->tee, nullptr)) {
        qCWarning(lcWebRtc) << "[WebRTC] cannot link the sending chain";
        return;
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
    if (e.maxFramerate)
        g_object_set(m_chain->rate, "max-rate", qMax(1, int(std::lround(*e.maxFramerate))), nullptr);
    // Resolution may drop under pressure only when the preference allows it;
    // frames may be skipped only when frame rate is not to be kept.
    const bool keepResolution = p.degradationPreference == u"maintain-resolution";
    const bool keepFramerate = p.degradationPreference == u"maintain-framerate";
    g_object_set(m_chain->encoder, "resize-allowed", gboolean(!keepResolution), "dropframe-threshold",
                 keepFramerate ? 0 : 30, nullptr);
    {
        std::lock_guard lock(m_chain->mutex);
        m_chain->scaleDown = e.scaleResolutionDownBy;
        m_chain->applyScaleLocked();
    }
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
    g_object_get(m_chain->rate, "max-rate", &a.maxRate, nullptr);
    std::lock_guard lock(m_chain->mutex);
    a.width = m_chain->outWidth;
    a.height = m_chain->outHeight;
    return a;
}

} // namespace zuno::webrtc
