// The frame converter between the desktop's BGRx and the codec's I420: sizes
// (odd, scaled down), row padding of the source, and colours that survive the
// way there and back.
#include "webrtc/FrameConverter.h"
#include "webrtc/GstSupport.h"

#include <QTest>

using namespace zuno::webrtc::detail;

namespace {

// Written as 0xRRGGBB. Stored as a quint32 on a little-endian machine, the bytes come out as B, G,
// R, 0, which is a BGRx pixel.
constexpr quint32 kColours[4] = {0xe01010, 0x10e010, 0x1010e0, 0xf0f0f0}; // quadrants: red, green, blue, white

// A BGRx sample of w x h with the four colours in its quadrants, rows padded to `stride`.
GstSample *quadrants(int w, int h, int stride)
{
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_BGRx, guint(w), guint(h));
    // Replaces the tightly packed stride with the padded one and sizes the buffer to match: for
    // 320 x 240 with stride 1344 that is 322560 bytes.
    info.stride[0] = stride;
    info.size = gsize(stride) * gsize(h);
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, info.size, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<quint32 *>(map.data + gsize(y) * gsize(stride));
        for (int x = 0; x < w; ++x)
            row[x] = kColours[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
    }
    gst_buffer_unmap(buffer, &map);
    // The video meta carries the padded stride, so readers of the buffer don't assume a width
    // times four.
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_BGRx, guint(w), guint(h), 1,
                                   info.offset, info.stride);
    GstCaps *caps = gst_video_info_to_caps(&info);
    // The sample takes its own references, so the local ones are dropped; the caller owns the
    // returned sample.
    GstSample *sample = gst_sample_new(buffer, caps, nullptr, nullptr);
    gst_caps_unref(caps);
    gst_buffer_unref(buffer);
    return sample;
}

quint32 pixel(GstSample *bgrx, int x, int y)
{
    GstVideoInfo info;
    gst_video_info_from_caps(&info, gst_sample_get_caps(bgrx));
    GstVideoFrame frame;
    gst_video_frame_map(&frame, &info, gst_sample_get_buffer(bgrx), GST_MAP_READ);
    const auto *row = static_cast<const guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0))
        + gsize(y) * gsize(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
    // Reads the 32-bit pixel and masks out the padding byte, giving 0xRRGGBB in the same form as
    // kColours.
    const quint32 value = reinterpret_cast<const quint32 *>(row)[x] & 0xffffff;
    gst_video_frame_unmap(&frame);
    return value;
}

// True when blue, green and red each differ by at most 12: 0xe01010 against 0xd81414 differs by 8,
// 4 and 4, and passes.
bool near(quint32 a, quint32 b)
{
    for (int shift : {0, 8, 16})
        if (qAbs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 12)
            return false;
    return true;
}

} // namespace

class TestFrameConverter : public QObject
{
    Q_OBJECT
private slots:
    // GStreamer must be set up before any caps, buffer or sample is made.
    void initTestCase() { ensureGstInitialized(); }

    void roundTrip_data()
    {
        QTest::addColumn<QSize>("in");
        QTest::addColumn<int>("stride");
        QTest::addColumn<QSize>("out");
        QTest::newRow("same size") << QSize(640, 480) << 640 * 4 << QSize(640, 480);
        QTest::newRow("padded rows") << QSize(320, 240) << 320 * 4 + 64 << QSize(320, 240);
        // 1281 x 721 has odd sides and is halved to 640 x 360.
        QTest::newRow("odd window, scaled down") << QSize(1281, 721) << 1281 * 4 << QSize(640, 360);
        // 2 x 2 with an unpadded 8-byte stride; only format and size are checked for this row.
        QTest::newRow("smallest") << QSize(2, 2) << 8 << QSize(2, 2);
    }

    void roundTrip()
    {
        QFETCH(QSize, in);
        QFETCH(int, stride);
        QFETCH(QSize, out);
        FrameConverter toCodec, toScreen;
        GstSample *source = quadrants(in.width(), in.height(), stride);
        GstBuffer *i420 = toCodec.toI420(source, out.width(), out.height());
        QVERIFY(i420);
        GstVideoInfo info;
        QVERIFY(gst_video_info_from_caps(&info, toCodec.caps()));
        QCOMPARE(GST_VIDEO_INFO_FORMAT(&info), GST_VIDEO_FORMAT_I420);
        QCOMPARE(QSize(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info)), out);

        GstSample *coded = gst_sample_new(i420, toCodec.caps(), nullptr, nullptr);
        GstSample *back = toScreen.toBgrx(coded);
        QVERIFY(back);
        QVERIFY(gst_video_info_from_caps(&info, gst_sample_get_caps(back)));
        QCOMPARE(GST_VIDEO_INFO_FORMAT(&info), GST_VIDEO_FORMAT_BGRx);
        QCOMPARE(QSize(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info)), out);
        // The middle of each quadrant keeps its colour.
        const int w = out.width(), h = out.height();
        const QPoint centres[4] = {{w / 4, h / 4}, {w * 3 / 4, h / 4}, {w / 4, h * 3 / 4}, {w * 3 / 4, h * 3 / 4}};
        // The colour check is skipped at width 2. In I420 a 2 x 2 frame has one chroma sample for
        // all four pixels, so the quadrants can't keep distinct colours.
        for (int q = 0; q < (w > 2 ? 4 : 0); ++q) {
            const quint32 got = pixel(back, centres[q].x(), centres[q].y());
            QVERIFY2(near(got, kColours[q]),
                     qPrintable(QStringLiteral("quadrant %1: %2").arg(q).arg(got, 6, 16, QLatin1Char('0'))));
        }
        gst_sample_unref(back);
        gst_sample_unref(coded);
        gst_buffer_unref(i420);
        gst_sample_unref(source);
    }

    void refusesOtherFormats()
    {
        FrameConverter converter;
        GstSample *bgrx = quadrants(16, 16, 64);
        // A BGRx sample is refused as input to toBgrx, which takes only I420.
        QVERIFY(!converter.toBgrx(bgrx)); // not I420
        GstCaps *caps = gst_caps_from_string("video/x-raw,format=RGB16,width=16,height=16,framerate=30/1");
        // RGB16 has two bytes per pixel, hence 16 * 16 * 2; toI420 must refuse it.
        GstBuffer *buffer = gst_buffer_new_allocate(nullptr, 16 * 16 * 2, nullptr);
        GstSample *rgb16 = gst_sample_new(buffer, caps, nullptr, nullptr);
        QVERIFY(!converter.toI420(rgb16, 16, 16));
        gst_sample_unref(rgb16);
        gst_buffer_unref(buffer);
        gst_caps_unref(caps);
        gst_sample_unref(bgrx);
    }
};

QTEST_GUILESS_MAIN(TestFrameConverter)
#include "tst_frameconverter.moc"
