// Internal: converts video frames between the desktop's format (BGRx, what
// capture produces and what views draw) and the codec's (I420), scaling on the
// way, with libyuv. videoconvert takes a generic per-pixel table path for
// BGRx -> I420 (about 15 ms per 1080p frame here, the biggest cost of sending
// a frame); libyuv's SIMD code needs about 1.5 ms. Both directions use BT.601
// limited range, the colour space VP8 assumes, so sender and receiver agree.
//
// Output buffers come from a pool per output format and size, so frames do not
// allocate. Threading: one thread at a time per instance (the owner serialises);
// instances are independent.
#pragma once

#include <vector>

#include <gst/gst.h>
#include <gst/video/video.h>

namespace zuno::webrtc::detail {

class FrameConverter
{
public:
    FrameConverter() = default;
    FrameConverter(const FrameConverter &) = delete;
    FrameConverter &operator=(const FrameConverter &) = delete;
    ~FrameConverter();

    // A new I420 buffer of outWidth x outHeight (even sizes) made from a BGRx or
    // BGRA sample; nullptr when the sample is of another format. Timestamps are
    // left unset.
    GstBuffer *toI420(GstSample *sample, int outWidth, int outHeight);

    // A new BGRx sample made from an I420 sample, same size; nullptr when the
    // sample is of another format.
    GstSample *toBgrx(GstSample *sample);

    // Caps of the buffers made by the last call (owned by the converter).
    GstCaps *caps() const { return m_caps; }

private:
    bool ensurePool(GstVideoFormat format, int width, int height);

    GstBufferPool *m_pool = nullptr;
    GstCaps *m_caps = nullptr;
    GstVideoInfo m_info{};
    std::vector<guint8> m_scratch; // full-size I420 before scaling down
};

} // namespace zuno::webrtc::detail
