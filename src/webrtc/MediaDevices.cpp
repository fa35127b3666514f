/*
 * Turns media-capture constraint maps into DisplayMediaConstraints, then derives an output size
 * and frame rate from them. startTrack builds a pipeline of source, framerate capsfilter,
 * videoconvert, videoscale, BGRx capsfilter and a FrameHub appsink. It wraps the pipeline in a
 * local track that owns it and is marked ended on bus errors. getDisplayMedia checks the request
 * and, when built with X11 support, creates the desktop source. It always reports a stream or an
 * error through a queued call on the context. createTestPatternStream feeds the same pipeline from
 * a live videotestsrc.
 */
#include "webrtc/MediaDevices.h"

#include "webrtc/DesktopCapturer.h"
#include "webrtc/GstSupport.h"

#ifdef ZUNO_WEBRTC_X11
#include "webrtc/DesktopSourcesX11.h"
#endif

#include <cmath>

namespace zuno::webrtc {

using namespace detail;

namespace {

double number(const QVariant &v, double fallback)
{
    // For a map, the first of exact, ideal and max present wins, even when unusable. For example,
    // {"ideal": 0, "max": 30} yields the fallback, not 30.
    if (v.typeId() == QMetaType::QVariantMap) {
        const QVariantMap m = v.toMap();
        for (const char *key : {"exact", "ideal", "max"})
            if (m.contains(QLatin1String(key)))
                return number(m.value(QLatin1String(key)), fallback);
        return fallback;
    }
    bool ok = false;
    const double d = v.toDouble(&ok);
    // Strings that parse as numbers are accepted; zero, negative and non-numeric values give the
    // fallback.
    return ok && d > 0 ? d : fallback;
}

int range(const QVariant &v, const char *key)
{
    // A plain value counts only as the ideal: width 1280 gives ideal 1280 and min and max 0.
    if (v.typeId() != QMetaType::QVariantMap)
        return key == QByteArrayView("ideal") ? int(number(v, 0)) : 0;
    return int(number(v.toMap().value(QLatin1String(key)), 0));
}

// Builds "<source> ! videoconvert ! videoscale ! capsfilter ! appsink" in a new
// pipeline; the track owns the pipeline.
MediaStreamPtr startTrack(GstElement *source, const QString &label, const QSize &size, double fps,
                          const MediaStreamTrack::Settings &settings, QString *error)
{
    ensureGstInitialized();
    GstElement *pipeline = gst_pipeline_new(nullptr);
    GstElement *rateFilter = gst_element_factory_make("capsfilter", nullptr);
    GstElement *convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement *scale = gst_element_factory_make("videoscale", nullptr);
    GstElement *filter = gst_element_factory_make("capsfilter", nullptr);
    auto hub = std::make_shared<FrameHub>();
    GstElement *sink = FrameHub::makeAppSink(hub);
    // Rounded and at least 1: 29.6 gives 30, and 0.2 gives 1.
    const int fpsN = qMax(1, int(std::lround(fps)));
    // Sits right after the source, so the source's output is negotiated to fpsN/1 before any
    // conversion.
    GstCaps *rateCaps = gst_caps_new_simple("video/x-raw", "framerate", GST_TYPE_FRACTION, fpsN, 1, nullptr);
    g_object_set(rateFilter, "caps", rateCaps, nullptr);
    gst_caps_unref(rateCaps);
    // Fixing format, size and square pixels makes videoscale scale to exactly this size and
    // videoconvert produce BGRx.
    GstCaps *caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT,
                                        size.width(), "height", G_TYPE_INT, size.height(), "pixel-aspect-ratio",
                                        GST_TYPE_FRACTION, 1, 1, nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // The pipeline now holds every element, including the caller's source.
    gst_bin_add_many(GST_BIN(pipeline), source, rateFilter, convert, scale, filter, sink, nullptr);
    if (!gst_element_link_many(source, rateFilter, convert, scale, filter, sink, nullptr)) {
        // Releasing the pipeline frees all elements added to it.
        gst_object_unref(pipeline);
        *error = QStringLiteral("Cannot build the capture pipeline");
        return nullptr;
    }
    auto track = MediaStreamTrack::createLocal(QStringLiteral("video"), label, hub, pipeline, settings);
    auto relay = makeRelay(track.get());
    // Bus errors arrive on GStreamer threads; the relay runs markEnded on the track's thread, and
    // only while the track exists.
    watchBusErrors(pipeline, relay, [](QObject *t, const QString &e) {
        static_cast<MediaStreamTrack *>(t)->markEnded(e);
    });
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        *error = QStringLiteral("Cannot start the capture of ") + label;
        // Marking the track ended with no text clears its state before it goes out of scope.
        track->markEnded({});
        return nullptr;
    }
    auto stream = std::make_shared<MediaStream>();
    stream->addTrack(track);
    return stream;
}

} // namespace

DisplayMediaConstraints DisplayMediaConstraints::fromMap(const QVariantMap &constraints)
{
    DisplayMediaConstraints c;
    const QVariant audio = constraints.value(QStringLiteral("audio"));
    // Any map requests audio, even an empty one; other values go through toBool.
    c.audio = audio.typeId() == QMetaType::QVariantMap ? true : audio.toBool();
    const QVariantMap video = constraints.value(QStringLiteral("video")).toMap();
    const QVariant device = video.value(QStringLiteral("deviceId"));
    // exact is preferred over ideal; a plain value is used as the id directly.
    c.sourceId = device.typeId() == QMetaType::QVariantMap
        ? device.toMap().value(QStringLiteral("exact"), device.toMap().value(QStringLiteral("ideal"))).toString()
        : device.toString();
    const QVariantMap mandatory = video.value(QStringLiteral("mandatory")).toMap();
    // Order of precedence: video.frameRate, then mandatory.frameRate, then 30.
    c.frameRate = number(video.value(QStringLiteral("frameRate")),
                         number(mandatory.value(QStringLiteral("frameRate")), 30));
    c.minFrameRate = number(mandatory.value(QStringLiteral("minFrameRate")), 1);
    c.maxFrameRate = number(mandatory.value(QStringLiteral("maxFrameRate")), 60);
    const QVariant w = video.value(QStringLiteral("width"));
    const QVariant h = video.value(QStringLiteral("height"));
    // Each minimum is the larger of the two places it may be given.
    c.minSize = QSize(qMax(range(w, "min"), int(number(mandatory.value(QStringLiteral("minWidth")), 0))),
                      qMax(range(h, "min"), int(number(mandatory.value(QStringLiteral("minHeight")), 0))));
    c.idealSize = QSize(range(w, "ideal"), range(h, "ideal"));
    // Both positive gives the smaller; otherwise the other one, or 0 when neither is set. For
    // example, 1920 and 1280 give 1280, and 1920 and 0 give 1920.
    auto smallestPositive = [](int a, int b) { return a > 0 && b > 0 ? qMin(a, b) : qMax(a, b); };
    c.maxSize = QSize(smallestPositive(range(w, "max"), int(number(mandatory.value(QStringLiteral("maxWidth")), 0))),
                      smallestPositive(range(h, "max"), int(number(mandatory.value(QStringLiteral("maxHeight")), 0))));
    return c;
}

QSize DisplayMediaConstraints::outputSize(const QSize &source) const
{
    // An empty source gives a default-constructed QSize.
    if (source.isEmpty())
        return {};
    // The factor starts at 1 and only decreases, so the output is never larger than the source.
    double f = 1.0;
    if (maxSize.width() > 0 && source.width() > maxSize.width())
        f = qMin(f, double(maxSize.width()) / source.width());
    if (maxSize.height() > 0 && source.height() > maxSize.height())
        f = qMin(f, double(maxSize.height()) / source.height());
    // Floored, then the low bit is cleared, with 2 as the floor. A 1001 x 601 source with no
    // maximum gives 1000 x 600. A 2560 x 1440 source with a maximum width of 1920 gives f = 0.75
    // and 1920 x 1080.
    const int width = qMax(2, int(std::floor(source.width() * f)) & ~1);
    const int height = qMax(2, int(std::floor(source.height() * f)) & ~1);
    return {width, height};
}

double DisplayMediaConstraints::effectiveFrameRate() const
{
    // The upper bound is at least the lower, so the range cannot invert. Frame rate 120 with 1..60
    // gives 60; a minimum of 30 with a maximum of 10 gives 30.
    return qBound(qMax(1.0, minFrameRate), frameRate, qMax(minFrameRate, maxFrameRate));
}

void MediaDevices::getDisplayMedia(const QVariantMap &constraints, QObject *context, StreamCallback done)
{
    const DisplayMediaConstraints c = DisplayMediaConstraints::fromMap(constraints);
    MediaStreamPtr stream;
    QString error;
    // Audio is rejected before the source id is checked.
    if (c.audio) {
        error = QStringLiteral("Desktop audio capture is not supported");
    } else if (c.sourceId.isEmpty()) {
        error = QStringLiteral("No desktop source was chosen");
    } else {
#ifdef ZUNO_WEBRTC_X11
        ensureGstInitialized();
        DesktopSourcesX11 sources;
        QRect rect;
        const double fps = c.effectiveFrameRate();
        // createSource takes the rounded frame rate and fills rect with the captured area.
        if (GstElement *src = sources.createSource(c.sourceId, qMax(1, int(std::lround(fps))), &rect, &error)) {
            // The output size follows the capture rectangle, not the idealSize or minSize.
            const QSize out = c.outputSize(rect.size());
            MediaStreamTrack::Settings settings{out.width(), out.height(), fps, c.sourceId};
            stream = startTrack(src, sources.name(c.sourceId), out, fps, settings, &error);
            if (stream) {
                // startTrack adds exactly one video track, so first() exists.
                const MediaStreamTrackPtr track = stream->getVideoTracks().first();
                track->setCaptureRect(rect);
                if (c.sourceId.startsWith(u"window:")) {
                    const QString id = c.sourceId;
                    // Input is mapped onto the window where it is now.
                    track->followCaptureRect([id] { return DesktopCapturer::sourceGeometry(id).value_or(QRect()); },
                                             500);
                }
            }
        }
#else
        error = QStringLiteral("Desktop capture is not supported on this platform");
#endif
    }
    if (!error.isEmpty())
        qCWarning(lcWebRtc).noquote() << "[WebRTC] display capture failed:" << error;
    // done is always queued, even on failure; it then receives a null stream with the error text.
    QMetaObject::invokeMethod(
        context, [done = std::move(done), stream, error] { done(stream, error); }, Qt::QueuedConnection);
}

MediaStreamPtr MediaDevices::createTestPatternStream(const QSize &size, double frameRate, const QString &pattern)
{
    ensureGstInitialized();
    GstElement *src = gst_element_factory_make("videotestsrc", nullptr);
    g_object_set(src, "is-live", TRUE, nullptr);
    // The pattern string is parsed as the name of the property's enum value.
    gst_util_set_object_arg(G_OBJECT(src), "pattern", pattern.toUtf8().constData());
    QString error;
    // The settings source id is "test:" followed by the pattern name.
    MediaStreamTrack::Settings settings{size.width(), size.height(), frameRate, QStringLiteral("test:") + pattern};
    MediaStreamPtr stream = startTrack(src, QStringLiteral("test pattern"), size, frameRate, settings, &error);
    if (!stream)
        qCWarning(lcWebRtc).noquote() << "[WebRTC] test pattern failed:" << error;
    return stream;
}

} // namespace zuno::webrtc
