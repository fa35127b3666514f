// Internal: fans the raw frames of one video track out to its consumers (senders,
// views, frame sinks). Frames are BGRx video samples. Thread-safe: push() runs on
// the producing streaming thread and calls every sink there, so sinks must be
// quick (hand the sample on, never wait). remove() returns only when the sink is
// not running and will not be called again.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <gst/gst.h>

namespace zuno::webrtc::detail {

class FrameHub
{
public:
    using Sink = std::function<void(GstSample *sample)>;

    int add(Sink sink);
    void remove(int id);
    void push(GstSample *sample);
    void setEnabled(bool enabled);
    // Size of the latest frame, 0 x 0 before the first one.
    void lastSize(int *width, int *height) const;

    // An appsink that pushes every sample into the hub. The appsink never waits
    // for the clock and keeps at most one sample, so a slow consumer drops frames.
    static GstElement *makeAppSink(const std::shared_ptr<FrameHub> &hub, const char *name = nullptr);
    // The same for decoded I420 frames: each becomes BGRx (libyuv, on the
    // appsink's streaming thread) before the sinks see it, and only while
    // someone is watching.
    static GstElement *makeDecodedAppSink(const std::shared_ptr<FrameHub> &hub);

    // Enabled and with at least one sink.
    bool watched() const;

private:
    mutable std::mutex m_mutex;
    std::map<int, Sink> m_sinks;
    int m_nextId = 1;
    bool m_enabled = true;
    int m_width = 0;
    int m_height = 0;
};

using FrameHubPtr = std::shared_ptr<FrameHub>;

} // namespace zuno::webrtc::detail
