/*
 * Fans video samples out to registered sinks. Sinks sit in a map keyed by increasing ids, guarded
 * by one mutex that every method takes. push records each frame's size, then, only while enabled,
 * calls the sinks in id order under the lock. The two appsink factories pull each sample on the
 * streaming thread and hand it to push. Their user data holds a shared pointer to the hub, freed
 * by the appsink's destroy notify, so the hub lives at least as long as those callbacks. The
 * decoded variant converts I420 to BGRx with its own FrameConverter, and only while watched() is
 * true.
 */
#include "webrtc/FrameHub.h"

#include "webrtc/FrameConverter.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

namespace zuno::webrtc::detail {

int FrameHub::add(Sink sink)
{
    std::lock_guard lock(m_mutex);
    // Ids start at 1 and increase by one per add.
    const int id = m_nextId++;
    m_sinks.emplace(id, std::move(sink));
    return id;
}

void FrameHub::remove(int id)
{
    std::lock_guard lock(m_mutex);
    // Removing an unknown or already removed id does nothing.
    m_sinks.erase(id);
}

void FrameHub::setEnabled(bool enabled)
{
    std::lock_guard lock(m_mutex);
    m_enabled = enabled;
}

bool FrameHub::watched() const
{
    std::lock_guard lock(m_mutex);
    return m_enabled && !m_sinks.empty();
}

void FrameHub::lastSize(int *width, int *height) const
{
    std::lock_guard lock(m_mutex);
    *width = m_width;
    *height = m_height;
}

void FrameHub::push(GstSample *sample)
{
    // Delivery holds the lock so that remove() cannot return while a sink runs.
    std::lock_guard lock(m_mutex);
    // The size is noted before the enabled check, so lastSize stays current while the hub is
    // disabled or has no sinks.
    if (GstCaps *caps = gst_sample_get_caps(sample)) {
        GstVideoInfo info;
        if (gst_video_info_from_caps(&info, caps)) {
            m_width = GST_VIDEO_INFO_WIDTH(&info);
            m_height = GST_VIDEO_INFO_HEIGHT(&info);
        }
    }
    if (!m_enabled)
        return;
    // std::map iterates in ascending id, so sinks run in the order they were added. The mutex is
    // not recursive, so a sink must not call this hub's methods.
    for (auto &[id, sink] : m_sinks)
        sink(sample);
}

GstElement *FrameHub::makeAppSink(const std::shared_ptr<FrameHub> &hub, const char *name)
{
    GstElement *sink = gst_element_factory_make("appsink", name);
    // Never waits for the clock, keeps one sample and drops older ones, and sends no QoS events
    // upstream.
    g_object_set(sink, "sync", FALSE, "async", FALSE, "max-buffers", 1u, "drop", TRUE, "qos", FALSE,
                 "enable-last-sample", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink *appsink, gpointer data) -> GstFlowReturn {
        GstSample *sample = gst_app_sink_pull_sample(appsink);
        if (!sample)
            return GST_FLOW_EOS;
        (*static_cast<FrameHubPtr *>(data))->push(sample);
        // The hub keeps no reference; a sink that holds the sample past its call must take its own
        // reference.
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    };
    // The heap shared pointer keeps the hub alive until the appsink calls the destroy notify.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new FrameHubPtr(hub),
                               [](gpointer data) { delete static_cast<FrameHubPtr *>(data); });
    return sink;
}

namespace {
struct DecodedSinkData
{
    FrameHubPtr hub;
    FrameConverter converter; // used by the appsink's streaming thread only
};
} // namespace

GstElement *FrameHub::makeDecodedAppSink(const std::shared_ptr<FrameHub> &hub)
{
    GstElement *sink = gst_element_factory_make("appsink", nullptr);
    GstCaps *caps = gst_caps_from_string("video/x-raw,format=I420");
    g_object_set(sink, "sync", FALSE, "async", FALSE, "max-buffers", 1u, "drop", TRUE, "qos", FALSE,
                 "enable-last-sample", FALSE, "caps", caps, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink *appsink, gpointer data) -> GstFlowReturn {
        GstSample *sample = gst_app_sink_pull_sample(appsink);
        if (!sample)
            return GST_FLOW_EOS;
        auto *d = static_cast<DecodedSinkData *>(data);
        // Nobody watching: the hub only notes the size; no conversion.
        GstSample *bgrx = d->hub->watched() ? d->converter.toBgrx(sample) : nullptr;
        d->hub->push(bgrx ? bgrx : sample);
        if (bgrx)
            gst_sample_unref(bgrx);
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    };
    // Each decoded appsink gets its own converter, created with no pool yet.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new DecodedSinkData{hub, {}},
                               [](gpointer data) { delete static_cast<DecodedSinkData *>(data); });
    return sink;
}

} // namespace zuno::webrtc::detail
