/*
 * Converts video frames with libyuv: BGRx or BGRA samples become I420 buffers at a requested size,
 * and I420 samples become BGRx samples at their own size. Each conversion reads the input's video
 * info from the sample's caps. It then calls ensurePool, which keeps one buffer pool, caps and
 * video info for the current output format and size. Next it takes an output buffer from that
 * pool, maps input and output with MappedFrame, and converts. The pool serves one output format
 * and size at a time, so alternating the two directions on one instance rebuilds it on every call.
 */
#include "webrtc/FrameConverter.h"

#include <libyuv.h>

namespace zuno::webrtc::detail {

namespace {

// A mapped video frame, unmapped when it goes out of scope.
struct MappedFrame
{
    GstVideoFrame frame{};
    // Records whether mapping succeeded, so the destructor unmaps only a frame that was actually
    // mapped.
    bool ok = false;
    MappedFrame(GstVideoInfo *info, GstBuffer *buffer, GstMapFlags flags)
        : ok(gst_video_frame_map(&frame, info, buffer, flags))
    {
    }
    ~MappedFrame()
    {
        if (ok)
            gst_video_frame_unmap(&frame);
    }
    // For I420, planes 0, 1 and 2 are Y, U and V. For BGRx and BGRA, all pixels are in plane 0.
    guint8 *plane(int i) { return static_cast<guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, i)); }
    int stride(int i) const { return GST_VIDEO_FRAME_PLANE_STRIDE(&frame, i); }
};

// Fails when the sample has no caps, has no buffer, or its caps do not parse as raw video; on
// success, info describes the buffer.
bool sampleInfo(GstSample *sample, GstVideoInfo *info)
{
    GstCaps *caps = gst_sample_get_caps(sample);
    return caps && gst_sample_get_buffer(sample) && gst_video_info_from_caps(info, caps);
}

} // namespace

FrameConverter::~FrameConverter()
{
    if (m_pool) {
        // The pool is deactivated before its last reference is dropped.
        gst_buffer_pool_set_active(m_pool, FALSE);
        gst_object_unref(m_pool);
    }
    if (m_caps)
        gst_caps_unref(m_caps);
}

bool FrameConverter::ensurePool(GstVideoFormat format, int width, int height)
{
    // The pool is keyed only on format, width and height; the same three values reuse the existing
    // pool and caps.
    if (m_pool && GST_VIDEO_INFO_FORMAT(&m_info) == format && GST_VIDEO_INFO_WIDTH(&m_info) == width
        && GST_VIDEO_INFO_HEIGHT(&m_info) == height)
        return true;
    if (m_pool) {
        // Buffers still in flight are freed when they come back.
        gst_buffer_pool_set_active(m_pool, FALSE);
        gst_object_unref(m_pool);
        m_pool = nullptr;
    }
    if (m_caps) {
        gst_caps_unref(m_caps);
        m_caps = nullptr;
    }
    gst_video_info_set_format(&m_info, format, guint(width), guint(height));
    // Only the I420 output gets BT.601 colorimetry; BGRx keeps the defaults of
    // gst_video_info_set_format.
    if (format == GST_VIDEO_FORMAT_I420)
        gst_video_colorimetry_from_string(&m_info.colorimetry, GST_VIDEO_COLORIMETRY_BT601);
    // Square pixels, matching the pixel-aspect-ratio of 1/1 that capture pipelines ask for.
    GST_VIDEO_INFO_PAR_N(&m_info) = 1;
    GST_VIDEO_INFO_PAR_D(&m_info) = 1;
    m_caps = gst_video_info_to_caps(&m_info);
    m_pool = gst_video_buffer_pool_new();
    GstStructure *config = gst_buffer_pool_get_config(m_pool);
    // Two in use (one being encoded or shown, one being filled); more on demand.
    gst_buffer_pool_config_set_params(config, m_caps, guint(GST_VIDEO_INFO_SIZE(&m_info)), 2, 0);
    // On failure m_pool is null, so the next call tries to build a pool again.
    if (!gst_buffer_pool_set_config(m_pool, config) || !gst_buffer_pool_set_active(m_pool, TRUE)) {
        gst_object_unref(m_pool);
        m_pool = nullptr;
        return false;
    }
    return true;
}

GstBuffer *FrameConverter::toI420(GstSample *sample, int outWidth, int outHeight)
{
    GstVideoInfo in;
    if (!sampleInfo(sample, &in) || outWidth <= 0 || outHeight <= 0)
        return nullptr;
    const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&in);
    // Only four-byte BGR layouts are accepted; any other input yields nullptr before the pool is
    // touched.
    if (format != GST_VIDEO_FORMAT_BGRx && format != GST_VIDEO_FORMAT_BGRA)
        return nullptr;
    if (!ensurePool(GST_VIDEO_FORMAT_I420, outWidth, outHeight))
        return nullptr;
    GstBuffer *out = nullptr;
    if (gst_buffer_pool_acquire_buffer(m_pool, &out, nullptr) != GST_FLOW_OK)
        return nullptr;
    {
        MappedFrame src(&in, gst_sample_get_buffer(sample), GST_MAP_READ);
        MappedFrame dst(&m_info, out, GST_MAP_WRITE);
        if (!src.ok || !dst.ok) {
            // Dropping the only reference returns the buffer to the pool.
            gst_buffer_unref(out);
            return nullptr;
        }
        const int w = GST_VIDEO_INFO_WIDTH(&in);
        const int h = GST_VIDEO_INFO_HEIGHT(&in);
        // libyuv's "ARGB" is B, G, R, A in memory: GStreamer's BGRx/BGRA.
        if (w == outWidth && h == outHeight) {
            libyuv::ARGBToI420(src.plane(0), src.stride(0), dst.plane(0), dst.stride(0), dst.plane(1), dst.stride(1),
                               dst.plane(2), dst.stride(2), w, h);
        } else {
            // Chroma planes are half size, rounded up: a 1919 x 1079 input gives 960 x 540.
            const int cw = (w + 1) / 2;
            const int ch = (h + 1) / 2;
            // Holds Y, U and V back to back with tight strides. For a 1920 x 1080 input: 2073600 +
            // 2 x 960 x 540 = 3110400 bytes. The vector keeps its capacity across calls.
            m_scratch.resize(size_t(w) * size_t(h) + 2 * size_t(cw) * size_t(ch));
            guint8 *y = m_scratch.data();
            guint8 *u = y + size_t(w) * size_t(h);
            guint8 *v = u + size_t(cw) * size_t(ch);
            libyuv::ARGBToI420(src.plane(0), src.stride(0), y, w, u, cw, v, cw, w, h);
            // Box filtering scales all three planes to outWidth x outHeight, whether that is
            // smaller or larger.
            libyuv::I420Scale(y, w, u, cw, v, cw, w, h, dst.plane(0), dst.stride(0), dst.plane(1), dst.stride(1),
                              dst.plane(2), dst.stride(2), outWidth, outHeight, libyuv::kFilterBox);
        }
    }
    // The caller owns the returned reference; PTS and other timestamps are left as the pool buffer
    // carries them.
    return out;
}

GstSample *FrameConverter::toBgrx(GstSample *sample)
{
    GstVideoInfo in;
    if (!sampleInfo(sample, &in) || GST_VIDEO_INFO_FORMAT(&in) != GST_VIDEO_FORMAT_I420)
        return nullptr;
    const int w = GST_VIDEO_INFO_WIDTH(&in);
    const int h = GST_VIDEO_INFO_HEIGHT(&in);
    if (!ensurePool(GST_VIDEO_FORMAT_BGRx, w, h))
        return nullptr;
    GstBuffer *out = nullptr;
    if (gst_buffer_pool_acquire_buffer(m_pool, &out, nullptr) != GST_FLOW_OK)
        return nullptr;
    GstBuffer *inBuffer = gst_sample_get_buffer(sample);
    {
        MappedFrame src(&in, inBuffer, GST_MAP_READ);
        MappedFrame dst(&m_info, out, GST_MAP_WRITE);
        if (!src.ok || !dst.ok) {
            gst_buffer_unref(out);
            return nullptr;
        }
        libyuv::I420ToARGB(src.plane(0), src.stride(0), src.plane(1), src.stride(1), src.plane(2), src.stride(2),
                           dst.plane(0), dst.stride(0), w, h);
    }
    // Only the presentation timestamp is carried over to the output.
    GST_BUFFER_PTS(out) = GST_BUFFER_PTS(inBuffer);
    GstSample *result = gst_sample_new(out, m_caps, nullptr, nullptr);
    // The sample holds its own reference to the buffer, so ours is dropped; the caller owns the
    // returned sample.
    gst_buffer_unref(out);
    return result;
}

} // namespace zuno::webrtc::detail
