// Video figures over loopback on a private Xvfb (1920x1080):
//  - glass to glass: a large window changes colour at a known time; the first
//    decoded frame that shows the colour is timed on the same clock
//    (1280x720 window capture and 1920x1080 screen capture, at 60 and 30 fps);
//  - first decoded frame after the offer; frame rate received and process CPU;
//  - memory and CPU of one process with 8 sessions.
// The colour is read a quarter in from the corner: the pointer sits in the
// middle of the screen and is drawn into the capture.
// Run: scripts/testenv --netns --xvfb -- <build>/bench/webrtc/bench-webrtc-video [changes]
// (BENCH_ONLY=720,1080,sessions chooses parts; BENCH_RATE_SECONDS sets the frame-rate window, 20 s.)
#include "BenchSupport.h"

#include "webrtc/GstSupport.h"
#include "webrtc/MediaDevices.h"
#include "webrtc/VideoFrameSink.h"

#include <QFile>
#include <QGuiApplication>
#include <QRandomGenerator>

#include <atomic>

#include <X11/Xlib.h>
#undef Bool
#undef None
#undef Status

using namespace bench;

namespace {

// A bare X window on its own display connection, whose background colour is the signal being
// timed. Each fill reaches the server before fill returns, independently of Qt's event loop.
struct ColourWindow
{
    Display *display = XOpenDisplay(nullptr);
    ::Window window = 0;
    explicit ColourWindow(const QRect &r)
    {
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), r.x(), r.y(), unsigned(r.width()),
                                     unsigned(r.height()), 0, 0, 0x000000);
        XStoreName(display, window, "bench");
        XMapWindow(display, window);
        // Waits for the server, so the window is mapped before capture starts.
        XSync(display, False);
    }
    ~ColourWindow()
    {
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    void fill(QRgb rgb)
    {
        // The low 24 bits of the QRgb become the pixel value. XClearWindow repaints the window
        // with it, and XSync returns only after the server has processed both.
        XSetWindowBackground(display, window, rgb & 0xffffff);
        XClearWindow(display, window);
        XSync(display, False);
    }
};

QVariantMap constraints(const QString &id, double fps)
{
    // The exact device id picks the screen or the window. The requested rate is passed together
    // with the mandatory 30–60 fps range and a 3840x2160 ceiling.
    const QVariantMap video{{QStringLiteral("deviceId"), QVariantMap{{QStringLiteral("exact"), id}}},
                            {QStringLiteral("frameRate"), fps},
                            {QStringLiteral("mandatory"),
                             QVariantMap{{QStringLiteral("minFrameRate"), 30}, {QStringLiteral("maxFrameRate"), 60},
                                         {QStringLiteral("maxWidth"), 3840}, {QStringLiteral("maxHeight"), 2160}}}};
    return {{QStringLiteral("audio"), false}, {QStringLiteral("video"), video}};
}

MediaStreamPtr capture(const QString &id, double fps)
{
    // Local context object for the request, alive until after the wait below.
    QObject ctx;
    MediaStreamPtr stream;
    bool done = false;
    MediaDevices::getDisplayMedia(constraints(id, fps), &ctx, [&](const MediaStreamPtr &s, const QString &e) {
        stream = s;
        done = true;
        if (!e.isEmpty())
            std::printf("capture failed: %s\n", qPrintable(e));
    });
    // On a 10 s timeout stream is still null, and the caller gives up.
    waitFor([&] { return done; }, 10000);
    return stream;
}

QByteArray loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    // First three fields of /proc/loadavg, the 1, 5 and 15 minute averages; "?" if the file cannot
    // be read.
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').mid(0, 3).join(' ') : QByteArray("?");
}

bool near(QRgb a, QRgb b)
{
    // Each channel must differ by less than 40 to allow for encoding loss: (230,20,20) against
    // (200,35,10) differs by 30, 15 and 10, so it matches.
    return qAbs(qRed(a) - qRed(b)) < 40 && qAbs(qGreen(a) - qGreen(b)) < 40 && qAbs(qBlue(a) - qBlue(b)) < 40;
}

void glassToGlass(const char *label, const char *key, bool screen, double fps, int changes, bool measureRate)
{
    // In screen mode the window covers the whole 1920x1080 screen.
    const QRect rect = screen ? QRect(0, 0, 1920, 1080) : QRect(0, 0, 1280, 720);
    ColourWindow window(rect);
    window.fill(qRgb(0, 0, 0));
    // Screen capture uses "screen:0". Window capture names this window by its X id in decimal.
    MediaStreamPtr stream = capture(screen ? QStringLiteral("screen:0") : QStringLiteral("window:%1").arg(window.window), fps);
    if (!stream)
        return;
    Pair pair;
    pair.offerer->createDataChannel(QStringLiteral("inputReliable"));
    RtpSender *sender = pair.offerer->addTrack(stream->getVideoTracks().first(), {stream});
    RtpParameters p = sender->getParameters();
    // A 20 Mbit/s ceiling, the rate being tested, and resolution kept over frame rate when the
    // encoder must degrade.
    p.encodings.first().maxBitrate = 20'000'000;
    p.encodings.first().maxFramerate = fps;
    p.degradationPreference = QStringLiteral("maintain-resolution");
    sender->setParameters(p);

    VideoFrameSink sink;
    // Atomics, because the sink's observer and the loop below both read and write this state.
    std::atomic<qint64> firstFrameNs{0};
    std::atomic<QRgb> expected{0};
    std::atomic<qint64> changedAt{0};
    std::atomic<qint64> seenAt{0};
    std::atomic<int> frames{0};
    std::atomic<QRgb> lastCentre{0};
    sink.setDirectObserver([&](const QImage &img, qint64 now) {
        if (!firstFrameNs)
            firstFrameNs = now;
        ++frames;
        lastCentre = img.pixel(img.width() / 4, img.height() / 4);
        // Only the first matching frame after a change counts, and only while changedAt is set.
        // Frames between changes are ignored.
        if (changedAt && !seenAt && near(img.pixel(img.width() / 4, img.height() / 4), expected))
            seenAt = now;
    });
    QObject::connect(pair.answerer.get(), &PeerConnection::track, &sink,
                     [&](const TrackEvent &e) { sink.setTrack(e.track); });
    pair.negotiate();
    if (!waitFor([&] { return firstFrameNs.load() != 0; }, 20000)) {
        std::printf("%s: no frame\n", label);
        return;
    }
    const double firstMs = double(firstFrameNs - pair.offerStartedNs) / 1e6;
    // Sleeps 1 s with the event loop running, before the first change.
    waitFor([] { return false; }, 1000); // settle

    std::vector<double> lat;
    // Consecutive colours (and black before the first) differ by more than 40 in some channel, so
    // a frame still showing the old colour never matches the new one.
    const QRgb colours[] = {qRgb(230, 20, 20), qRgb(20, 230, 20), qRgb(20, 20, 230), qRgb(230, 230, 20)};
    int missed = 0;
    for (int i = 0; i < changes; ++i) {
        const QRgb c = colours[i % 4];
        // seenAt and expected are set before changedAt, because the observer tests changedAt
        // first. changedAt is taken before fill, so the X round trip counts towards the latency.
        seenAt = 0;
        expected = c;
        changedAt = nowNs();
        window.fill(c);
        if (waitFor([&] { return seenAt.load() != 0; }, 3000))
            lat.push_back(double(seenAt - changedAt) / 1e6);
        else if (++missed == 1)
            std::printf("  not seen: expected %08x, centre shows %08x\n", c, QRgb(lastCentre));
        // Stops matching during the pause, so late frames are not counted against the next change.
        changedAt = 0;
        // A pause of 150–249 ms, so the changes do not line up with a fixed phase of the frame
        // timing.
        waitFor([] { return false; }, 150 + int(QRandomGenerator::global()->bounded(100)));
    }
    const Stats s = stats(lat);
    std::printf("%s: first frame %.0f ms after the offer; glass-to-glass over %zu changes: median %.1f ms, "
                "min %.1f, p99 %.1f, max %.1f ms%s\n",
                label, firstMs, lat.size(), s.median, s.min, s.p99, s.max,
                missed ? qPrintable(QStringLiteral(" (%1 not seen)").arg(missed)) : "");
    std::printf("BENCH %s_g2g_ms_median=%.1f\nBENCH %s_g2g_ms_p99=%.1f\nBENCH %s_first_frame_ms=%.0f\n", key, s.median,
                key, s.p99, key, firstMs);
    if (measureRate) {
        const int f0 = frames;
        const double cpu0 = cpuSeconds();
        const qint64 t0 = nowNs();
        // The picture changes all the time, as on a busy desktop.
        int i = 0;
        // At least 2 s: a value of 1 becomes 2, and an unset variable gives 20.
        const int rateSeconds = qEnvironmentVariableIsSet("BENCH_RATE_SECONDS")
            ? qMax(2, qEnvironmentVariableIntValue("BENCH_RATE_SECONDS"))
            : 20;
        // A new colour about every 16 ms, so the encoder always has changing content.
        while (nowNs() - t0 < rateSeconds * 1'000'000'000LL) {
            window.fill(colours[i++ % 4]);
            waitFor([] { return false; }, 16);
        }
        const double secs = double(nowNs() - t0) / 1e9;
        const double cpu = cpuSeconds() - cpu0;
        const int received = frames - f0;
        // CPU per frame depends far less on what else the machine runs than the frame rate does.
        const double cpuPerFrameMs = received ? 1000.0 * cpu / received : 0.0;
        std::printf("%s: %.1f frames/s received over %.0f s, process CPU %.0f %% of one core, %.1f ms CPU per frame "
                    "(load average %s)\n",
                    label, received / secs, secs, 100.0 * cpu / secs, cpuPerFrameMs, loadAverage().constData());
        std::printf("BENCH %s_fps=%.1f\nBENCH %s_cpu_pct=%.0f\nBENCH %s_cpu_ms_per_frame=%.1f\n", key, received / secs,
                    key, 100.0 * cpu / secs, key, cpuPerFrameMs);
        // A still screen (most of a desktop's time): what sharing costs while nothing moves.
        waitFor([] { return false; }, 1000);
        // Counted after a 1 s pause, so frames from the busy phase have drained first.
        const int s0 = frames;
        const double still0 = cpuSeconds();
        const qint64 st0 = nowNs();
        waitFor([] { return false; }, 5000);
        const double stillSecs = double(nowNs() - st0) / 1e9;
        const double stillCpu = 100.0 * (cpuSeconds() - still0) / stillSecs;
        std::printf("%s, still screen: %.1f frames/s received, process CPU %.0f %% of one core\n", label,
                    (frames - s0) / stillSecs, stillCpu);
        std::printf("BENCH %s_still_cpu_pct=%.0f\n", key, stillCpu);
    }
    // The sink is detached and capture stopped before the connections are destroyed.
    sink.setTrack(nullptr);
    stream->getVideoTracks().first()->stop();
    pair.offerer.reset();
    pair.answerer.reset();
    zuno::webrtc::detail::waitForDisposals();
}

void eightSessions()
{
    // One 1280x720, 30 fps test-pattern stream, whose single track is sent by all eight offerers.
    MediaStreamPtr stream = MediaDevices::createTestPatternStream({1280, 720}, 30, QStringLiteral("ball"));
    std::vector<std::unique_ptr<Pair>> pairs;
    std::vector<std::unique_ptr<VideoFrameSink>> sinks;
    std::atomic<int> frames{0};
    for (int i = 0; i < 8; ++i) {
        auto pair = std::make_unique<Pair>();
        auto sink = std::make_unique<VideoFrameSink>();
        // All sinks count into one shared counter. The sinks are cleared before frames goes out of
        // scope.
        sink->setDirectObserver([&](const QImage &, qint64) { ++frames; });
        VideoFrameSink *raw = sink.get();
        QObject::connect(pair->answerer.get(), &PeerConnection::track, raw,
                         [raw](const TrackEvent &e) { raw->setTrack(e.track); });
        pair->offerer->createDataChannel(QStringLiteral("inputReliable"));
        pair->offerer->addTrack(stream->getVideoTracks().first(), {stream});
        pair->negotiate();
        pairs.push_back(std::move(pair));
        sinks.push_back(std::move(sink));
    }
    waitFor([&] {
        // Up to 60 s for all eight to connect; the result is not checked.
        return std::all_of(pairs.begin(), pairs.end(), [](const auto &p) { return p->connected(); });
    }, 60000);
    waitFor([] { return false; }, 2000);
    const int f0 = frames;
    const double cpu0 = cpuSeconds();
    const qint64 t0 = nowNs();
    waitFor([] { return false; }, 10000);
    const double secs = double(nowNs() - t0) / 1e9;
    int threads = 0;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        threads = QString::fromLatin1(status.readAll()).section(QStringLiteral("Threads:"), 1).section(u'\n', 0, 0)
                      .trimmed().toInt();
    // Total frames divided by the seconds and by 8 give the per-session rate.
    std::printf("8 sessions (1280x720 at 30 fps, senders in the same process): %.1f frames/s received per session, "
                "CPU %.0f %% of one core, max RSS %ld MiB, %d threads\n",
                double(frames - f0) / secs / 8, 100.0 * (cpuSeconds() - cpu0) / secs, maxRssMiB(), threads);
    std::printf("BENCH pairs8_fps=%.1f\nBENCH pairs8_cpu_pct=%.0f\nBENCH pairs8_rss_mib=%ld\n", double(frames - f0) / secs / 8,
                100.0 * (cpuSeconds() - cpu0) / secs, maxRssMiB());
    // Sinks go before the pairs that feed them.
    sinks.clear();
    pairs.clear();
    zuno::webrtc::detail::waitForDisposals();
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // At least 5 changes: a non-numeric argument reads as 0 and becomes 5. Without an argument,
    // 25.
    const int changes = argc > 1 ? qMax(5, atoi(argv[1])) : 25;
    PeerConnection::prewarm();
    // BENCH_ONLY: a comma-separated choice of "720", "1080" and "sessions".
    const QList<QByteArray> only = qgetenv("BENCH_ONLY").split(',');
    // An unset or empty BENCH_ONLY splits into one empty entry, which selects every part.
    // "720,sessions" runs only those two.
    auto part = [&only](const char *name) { return only == QList<QByteArray>{QByteArray()} || only.contains(name); };
    if (part("720")) {
        // Frame rate and CPU are measured only in the 60 fps runs.
        glassToGlass("1280x720 window, 60 fps", "video_720p60", false, 60, changes, true);
        glassToGlass("1280x720 window, 30 fps", "video_720p30", false, 30, changes, false);
    }
    if (part("1080")) {
        glassToGlass("1920x1080 screen, 60 fps", "video_1080p60", true, 60, changes, true);
        glassToGlass("1920x1080 screen, 30 fps", "video_1080p30", true, 30, changes, false);
    }
    if (part("sessions"))
        eightSessions();
    return 0;
}
