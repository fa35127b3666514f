// Media over a real loopback peer connection on a private Xvfb: a test picture
// and X11 desktop capture sent as VP8 and decoded on the other side, sender
// parameters on the running encoder, desktop sources, the QML video item and
// WebM recording checked with ffprobe.
#include "PeerPair.h"

#include "webrtc/DesktopCapturer.h"
#include "webrtc/GstSupport.h"
#include "webrtc/MediaDevices.h"
#include "webrtc/MediaRecorder.h"
#include "webrtc/VideoFrameSink.h"
#include "webrtc/VideoView.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/Xcomposite.h>

#include <atomic>
#undef Bool
#undef None
#undef Status
#undef Unsorted

using namespace zuno::webrtc;
using namespace zuno::webrtc::test;

namespace {
// Drives the media stack end to end on a loopback pair: a MediaSession makes the offerer send one
// video track and collects what the answerer receives, and VideoFrameSink or VideoView then count
// and sample the decoded frames. near() compares sampled pixels with a per-channel tolerance.
// XColourWindow puts real top-level windows on the X display so desktop capture has something to
// find, move, repaint and close, and capture() turns the getDisplayMedia callback into a blocking
// call. Most waits are bounded by kWait milliseconds, and the capture tests end by waiting for
// disposals.
constexpr int kWait = 20000;

// A host that sends one stream to a viewer, the way the controllers set it up.
struct MediaSession
{
    // The offerer plays the host and sends; the answerer is the viewer that receives.
    PeerPair pair;
    MediaStreamPtr local;
    // Stays null when the session is built without a stream, which is why tests check it before
    // use.
    RtpSender *sender = nullptr;
    // Filled from the answerer's track signal in arrival order; remoteVideo() reads only the first
    // entry.
    QList<TrackEvent> tracks;

    explicit MediaSession(MediaStreamPtr stream)
        : local(std::move(stream))
    {
        // Connected before negotiate() so a track event raised during negotiation is not missed.
        QObject::connect(pair.answerer.get(), &PeerConnection::track, pair.answerer.get(),
                         [this](const TrackEvent &e) { tracks << e; });
        // The data channel is created before the track, so the offer carries a data section beside
        // the video one.
        pair.offerer->createDataChannel(QStringLiteral("inputReliable"));
        if (local)
            sender = pair.offerer->addTrack(local->getVideoTracks().value(0), {local});
        // Tests wait for the outcome of negotiation (tracks, frames) with QTRY macros after
        // construction.
        pair.negotiate();
    }

    MediaStreamTrackPtr remoteVideo() const { return tracks.isEmpty() ? nullptr : tracks.first().track; }
};

// True when each of red, green and blue differs by at most tolerance; alpha is ignored. Example:
// pixel (10, 200, 5) is near QColor(0, 192, 0) at the default 40, while (60, 192, 0) is not.
bool near(QRgb a, QColor b, int tolerance = 40)
{
    return qAbs(qRed(a) - b.red()) <= tolerance && qAbs(qGreen(a) - b.green()) <= tolerance
        && qAbs(qBlue(a) - b.blue()) <= tolerance;
}

// A plain X11 top-level window of one colour.
struct XColourWindow
{
    // Each window opens its own connection to the default display, which the destructor closes
    // after destroying the window.
    Display *display = XOpenDisplay(nullptr);
    ::Window window = 0;

    // rgb is a pixel value written as 0xRRGGBB, as the tests compare 0x00ff0000 with red; the
    // window has no border.
    XColourWindow(const QRect &rect, unsigned long rgb, const char *name)
    {
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), rect.x(), rect.y(), unsigned(rect.width()),
                                     unsigned(rect.height()), 0, 0, rgb);
        XStoreName(display, window, name);
        XMapWindow(display, window);
        // XSync waits until the server has handled the requests, so the window exists before any
        // capture looks for it.
        XSync(display, False);
    }
    ~XColourWindow()
    {
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    void move(int x, int y)
    {
        XMoveWindow(display, window, x, y);
        XSync(display, False);
    }
    // Changing the background and clearing repaints the whole window in the new colour; XSync
    // makes that visible before the test samples frames.
    void fill(unsigned long rgb)
    {
        XSetWindowBackground(display, window, rgb);
        XClearWindow(display, window);
        XSync(display, False);
    }
    // Source ids take the form window:<X window id in decimal>, the same form DesktopCapturer
    // reports in desktopSourcesFollowWindows.
    QString id() const { return QStringLiteral("window:%1").arg(window); }
};

// Builds getDisplayMedia-style constraints with both the standard members (deviceId exact, width
// and height min/ideal) and a legacy mandatory block; DisplayMediaConstraints::fromMap reads the
// 3840x2160 maximum and the 2560x1440 ideal from them and clamps fps into the 30..60 range given
// here.
QVariantMap displayConstraints(const QString &id, double fps)
{
    const QVariantMap mandatory{{QStringLiteral("frameRate"), fps},    {QStringLiteral("minFrameRate"), 30},
                                {QStringLiteral("maxFrameRate"), 60},  {QStringLiteral("minWidth"), 1280},
                                {QStringLiteral("minHeight"), 720},    {QStringLiteral("maxWidth"), 3840},
                                {QStringLiteral("maxHeight"), 2160}};
    const QVariantMap video{
        {QStringLiteral("deviceId"), QVariantMap{{QStringLiteral("exact"), id}}},
        {QStringLiteral("frameRate"), fps},
        {QStringLiteral("width"), QVariantMap{{QStringLiteral("min"), 1280}, {QStringLiteral("ideal"), 2560}}},
        {QStringLiteral("height"), QVariantMap{{QStringLiteral("min"), 720}, {QStringLiteral("ideal"), 1440}}},
        {QStringLiteral("mandatory"), mandatory}};
    // Audio is off in every map built here; captureFailures turns it on to get a refusal.
    return {{QStringLiteral("audio"), false}, {QStringLiteral("video"), video}};
}

// Turns the asynchronous getDisplayMedia into a blocking call by spinning the event loop in 20 ms
// steps until the callback has run or kWait ms have passed. Returns null on failure or timeout;
// error receives the callback's message and is left untouched on timeout.
MediaStreamPtr capture(const QString &id, double fps, QString *error = nullptr)
{
    // The receiver object handed to getDisplayMedia lives only for this call.
    QObject context;
    MediaStreamPtr result;
    bool done = false;
    MediaDevices::getDisplayMedia(displayConstraints(id, fps), &context,
                                  [&](const MediaStreamPtr &s, const QString &e) {
                                      result = s;
                                      if (error)
                                          *error = e;
                                      done = true;
                                  });
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < kWait)
        QTest::qWait(20);
    return result;
}

// Runs ffprobe with -count_frames so nb_read_frames is the number of decoded frames, and -of
// default=nw=1 so the output is plain key=value lines the caller searches. Only stdout is
// returned; if ffprobe cannot start or runs past 60 s the text is empty or partial and the
// caller's checks fail.
QString probe(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                                        QStringLiteral("-show_entries"),
                                        QStringLiteral("stream=codec_name,width,height,nb_read_frames"),
                                        QStringLiteral("-of"), QStringLiteral("default=nw=1"), file});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}
} // namespace

class TestMedia : public QObject
{
    Q_OBJECT
public:
    // grabWindow() of the threaded render loop can stall on Xvfb/llvmpipe.
    static void initMain() { qputenv("QSG_RENDER_LOOP", "basic"); }

private slots:
    void testPictureReachesTheViewer();
    void stillPictureIsNotEncodedAgainAndAgain();
    void senderParametersChangeTheRunningEncoder_data();
    void senderParametersChangeTheRunningEncoder();
    void displayConstraints_data();
    void displayConstraints();
    void desktopSourcesFollowWindows();
    void windowCaptureIsSeenByTheViewer();
    void closedWindowEndsItsCapture();
    void coveredWindowShowsItsOwnPicture();
    void stillScreenIsNotReadAgain();
    void captureFailures();
    void busWatchReportsErrorsAndHoldsNothing();
    void videoViewFitsAndReleases();
    void recordsPlayableWebm_data();
    void recordsPlayableWebm();
    void cleanupTestCase() { detail::waitForDisposals(); }
};

void TestMedia::testPictureReachesTheViewer()
{
    MediaSession s(MediaDevices::createTestPatternStream({640, 480}, 30));
    QVERIFY(s.sender);
    QCOMPARE(s.pair.offerer->getSenders().size(), 1);
    QCOMPARE(s.sender->kind(), QStringLiteral("video"));
    QTRY_VERIFY_WITH_TIMEOUT(!s.tracks.isEmpty(), kWait);
    QVERIFY2(s.pair.error.isEmpty(), qPrintable(s.pair.error));
    const TrackEvent &e = s.tracks.first();
    QCOMPARE(e.track->kind(), QStringLiteral("video"));
    QVERIFY(e.track->isRemote());
    QCOMPARE(e.streams.size(), 1);
    QVERIFY(e.streams.first()->getVideoTracks().contains(e.track));

    VideoFrameSink sink;
    sink.setTrack(e.track);
    // Ten frames show decoding is running steadily before size and colours are sampled.
    QTRY_VERIFY_WITH_TIMEOUT(sink.frameCount() >= 10, kWait);
    QTRY_COMPARE(sink.frameSize(), QSize(640, 480));
    const QImage frame = sink.latestFrame();
    // SMPTE bars: white on the left, blue at the right end of the top row.
    QVERIFY2(near(frame.pixel(20, 20), Qt::white), qPrintable(QColor(frame.pixel(20, 20)).name()));
    // Pixel (620, 20) lies in the rightmost bar of the 640-wide picture; high blue with low red
    // and green leaves room for VP8 colour loss.
    const QRgb right = frame.pixel(620, 20);
    QVERIFY2(qBlue(right) > 150 && qRed(right) < 80 && qGreen(right) < 80, qPrintable(QColor(right).name()));
    QVERIFY(s.pair.connected());

    // Disabling the local track stops the frames; enabling resumes them.
    s.local->getVideoTracks().first()->setEnabled(false);
    // The first wait lets frames already encoded or in flight arrive, so the count taken after it
    // must not move during the next 500 ms.
    QTest::qWait(500);
    const quint64 paused = sink.frameCount();
    QTest::qWait(500);
    QCOMPARE(sink.frameCount(), paused);
    s.local->getVideoTracks().first()->setEnabled(true);
    // More than five new frames show the stream resumed, not just one late frame.
    QTRY_VERIFY_WITH_TIMEOUT(sink.frameCount() > paused + 5, kWait);

    // Closing ends the remote track.
    QSignalSpy ended(e.track.get(), &MediaStreamTrack::ended);
    s.pair.answerer->close();
    // ended is counted right after close() returns, so the signal has to be emitted during close()
    // itself.
    QCOMPARE(ended.count(), 1);
}

void TestMedia::stillPictureIsNotEncodedAgainAndAgain()
{
    // Checkers never change: after a few copies that sharpen the picture the
    // sender lets one frame a second through instead of all thirty.
    MediaSession s(MediaDevices::createTestPatternStream({320, 240}, 30, QStringLiteral("checkers-8")));
    QVERIFY(s.sender);
    QTRY_VERIFY_WITH_TIMEOUT(!s.tracks.isEmpty(), kWait);
    VideoFrameSink sink;
    sink.setTrack(s.remoteVideo());
    QTRY_VERIFY_WITH_TIMEOUT(sink.frameCount() >= 5, kWait);
    // The 1.5 s wait lets the first sharpening copies pass before counting starts.
    QTest::qWait(1500);
    const quint64 before = sink.frameCount();
    QTest::qWait(3000);
    const quint64 received = sink.frameCount() - before;
    // At 30 fps the 3 s window holds 90 captured frames; 1 to 12 received allows about one a
    // second plus slack.
    QVERIFY2(received >= 1 && received <= 12, qPrintable(QString::number(received))); // 90 captured

    // New parameters show even though the picture stays the same.
    RtpParameters p = s.sender->getParameters();
    p.encodings.first().scaleResolutionDownBy = 2.0;
    s.sender->setParameters(p);
    // 320x240 scaled down by 2 gives 160x120.
    QTRY_COMPARE_WITH_TIMEOUT(sink.frameSize(), QSize(160, 120), kWait);
}

void TestMedia::senderParametersChangeTheRunningEncoder_data()
{
    QTest::addColumn<qint64>("maxBitrate");
    QTest::addColumn<qint64>("minBitrate");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("fps");
    QTest::addColumn<QString>("degradation");
    QTest::addColumn<QSize>("viewerSize");
    // minBitrate is one sixth of maxBitrate in each row. Viewer sizes are 640x480 divided by the
    // scale: 2.5 gives 256x192, 2 gives 320x240, 1 keeps 640x480.
    QTest::newRow("low, scale 2.5, balanced") << qint64(4'000'000) << qint64(666'666) << 2.5 << 30.0
                                              << "balanced" << QSize(256, 192);
    QTest::newRow("medium, full size") << qint64(10'000'000) << qint64(1'666'666) << 1.0 << 60.0
                                       << "maintain-resolution" << QSize(640, 480);
    QTest::newRow("high, scale 2") << qint64(20'000'000) << qint64(3'333'333) << 2.0 << 24.0
                                   << "maintain-framerate" << QSize(320, 240);
}

void TestMedia::senderParametersChangeTheRunningEncoder()
{
    QFETCH(qint64, maxBitrate);
    QFETCH(qint64, minBitrate);
    QFETCH(double, scale);
    QFETCH(double, fps);
    QFETCH(QString, degradation);
    QFETCH(QSize, viewerSize);

    MediaSession s(MediaDevices::createTestPatternStream({640, 480}, 30));
    QVERIFY(s.sender);
    QTRY_VERIFY_WITH_TIMEOUT(!s.tracks.isEmpty(), kWait);
    VideoFrameSink sink;
    sink.setTrack(s.remoteVideo());
    QTRY_VERIFY_WITH_TIMEOUT(sink.frameSize() == QSize(640, 480), kWait);

    // Defaults as a fresh sender reports them: one active encoding.
    RtpParameters p = s.sender->getParameters();
    QCOMPARE(p.encodings.size(), 1);
    QVERIFY(p.encodings.first().active);
    RtpEncodingParameters &enc = p.encodings.first();
    enc.maxBitrate = maxBitrate;
    enc.minBitrate = minBitrate;
    enc.maxFramerate = fps;
    enc.scaleResolutionDownBy = scale;
    // The checks below never read priority back.
    enc.priority = degradation == u"balanced" ? QStringLiteral("medium") : QStringLiteral("high");
    p.degradationPreference = degradation;
    // The sentinel tells a callback not yet run apart from success, which arrives as an empty
    // string.
    QString error = QStringLiteral("pending");
    s.sender->setParameters(p, [&](const QString &e) { error = e; });
    QTRY_VERIFY(error != u"pending");
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // applied() reports what the running encoder was given: the target bitrate equals maxBitrate,
    // the rate cap equals fps, and resizing is allowed unless the preference is
    // maintain-resolution.
    const RtpSender::Applied a = s.sender->applied();
    QCOMPARE(a.targetBitrate, int(maxBitrate));
    QCOMPARE(a.maxRate, int(fps));
    QCOMPARE(QSize(a.width, a.height), viewerSize);
    QCOMPARE(a.resizeAllowed, degradation != u"maintain-resolution");
    QCOMPARE(s.sender->getParameters().degradationPreference, degradation);
    // The viewer sees the new size without any renegotiation.
    QTRY_COMPARE_WITH_TIMEOUT(sink.frameSize(), viewerSize, kWait);
    // Signaling still stable shows no new offer/answer round was started.
    QCOMPARE(s.pair.offerer->signalingState(), SignalingState::Stable);

    // Out-of-range parameters are refused and change nothing.
    RtpParameters bad = p;
    // A scale below 1 would enlarge the picture and must be rejected, leaving the width applied
    // earlier unchanged.
    bad.encodings.first().scaleResolutionDownBy = 0.5;
    error = QStringLiteral("pending");
    s.sender->setParameters(bad, [&](const QString &e) { error = e; });
    QTRY_VERIFY(error != u"pending");
    QVERIFY(!error.isEmpty());
    QCOMPARE(s.sender->applied().width, viewerSize.width());
}

void TestMedia::displayConstraints_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<double>("fps");
    QTest::addColumn<QSize>("expected");
    QTest::addColumn<double>("expectedFps");
    QTest::newRow("1080p kept") << QSize(1920, 1080) << 60.0 << QSize(1920, 1080) << 60.0;
    // 5120x2880 scaled by 0.75 fits 3840x2160 exactly, keeping 16:9.
    QTest::newRow("5K limited to 4K") << QSize(5120, 2880) << 30.0 << QSize(3840, 2160) << 30.0;
    // The odd 641x481 comes out one pixel smaller per side and is not raised to the 1280x720
    // minimum.
    QTest::newRow("small window not enlarged") << QSize(641, 481) << 30.0 << QSize(640, 480) << 30.0;
    // Rates are clamped into minFrameRate..maxFrameRate: 10 becomes 30 and 144 becomes 60.
    QTest::newRow("rate below minimum") << QSize(1280, 720) << 10.0 << QSize(1280, 720) << 30.0;
    QTest::newRow("rate above maximum") << QSize(1280, 720) << 144.0 << QSize(1280, 720) << 60.0;
}

void TestMedia::displayConstraints()
{
    QFETCH(QSize, source);
    QFETCH(double, fps);
    QFETCH(QSize, expected);
    QFETCH(double, expectedFps);
    // The leading :: picks the free helper, not the test slot of the same name.
    const DisplayMediaConstraints c = DisplayMediaConstraints::fromMap(::displayConstraints(QStringLiteral("screen:0"), fps));
    QCOMPARE(c.sourceId, QStringLiteral("screen:0"));
    QVERIFY(!c.audio);
    QCOMPARE(c.maxSize, QSize(3840, 2160));
    QCOMPARE(c.idealSize, QSize(2560, 1440));
    QCOMPARE(c.outputSize(source), expected);
    QCOMPARE(c.effectiveFrameRate(), expectedFps);
}

void TestMedia::desktopSourcesFollowWindows()
{
    DesktopCapturer capturer;
    using Type = DesktopCaptureSource::Type;
    QList<DesktopCaptureSource> screens;
    QString error = QStringLiteral("pending");
    capturer.getSources({Type::Screen}, [&](const QList<DesktopCaptureSource> &s, const QString &e) {
        screens = s;
        error = e;
    });
    QTRY_VERIFY(error != u"pending");
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The test expects the display to have a single 1920x1080 screen, listed as screen:0.
    QCOMPARE(screens.size(), 1);
    QCOMPARE(screens.first().id, QStringLiteral("screen:0"));
    QCOMPARE(screens.first().rect, QRect(0, 0, 1920, 1080));
    QVERIFY(!screens.first().thumbnail.isNull());
    QVERIFY(screens.first().thumbnail.width() <= capturer.thumbnailSize().width());

    QSignalSpy added(&capturer, &DesktopCapturer::sourceAdded);
    QSignalSpy removed(&capturer, &DesktopCapturer::sourceRemoved);
    QSignalSpy changed(&capturer, &DesktopCapturer::sourceChanged);
    QSignalSpy thumbs(&capturer, &DesktopCapturer::thumbnailChanged);
    bool listed = false;
    // The window list is fetched once before the test window exists, so the window later shows up
    // as sourceAdded rather than in this first list.
    capturer.getSources({Type::Window}, [&](const auto &, const auto &) { listed = true; });
    QTRY_VERIFY_WITH_TIMEOUT(listed, kWait);

    // Red window at 100,120 sized 400x300; the centre of its thumbnail must be red.
    auto window = std::make_unique<XColourWindow>(QRect(100, 120, 400, 300), 0x00ff0000, "Zuno Test Penceresi");
    capturer.updateSources({Type::Window});
    QTRY_VERIFY_WITH_TIMEOUT(!added.isEmpty(), kWait);
    const auto source = added.first().first().value<DesktopCaptureSource>();
    QCOMPARE(source.id, window->id());
    QCOMPARE(source.name, QStringLiteral("Zuno Test Penceresi"));
    QCOMPARE(source.type, Type::Window);
    QCOMPARE(source.rect, QRect(100, 120, 400, 300));
    QVERIFY(near(source.thumbnail.pixel(source.thumbnail.width() / 2, source.thumbnail.height() / 2), Qt::red));

    window->move(300, 200);
    window->fill(0x000000ff);
    // The move changes the rect (sourceChanged) and the blue fill changes the picture
    // (thumbnailChanged).
    capturer.updateSources({Type::Window});
    QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty() && !thumbs.isEmpty(), kWait);
    QCOMPARE(changed.last().first().value<DesktopCaptureSource>().rect, QRect(300, 200, 400, 300));

    const QString id = window->id();
    // Destroying the X window and polling again must report it through sourceRemoved with the same
    // id.
    window.reset();
    capturer.updateSources({Type::Window});
    QTRY_VERIFY_WITH_TIMEOUT(!removed.isEmpty(), kWait);
    QCOMPARE(removed.first().first().value<DesktopCaptureSource>().id, id);
    // Screens were not asked about and stay known.
    QVERIFY(std::any_of(capturer.sources().cbegin(), capturer.sources().cend(),
                        [](const auto &s) { return s.id == u"screen:0"; }));
}

void TestMedia::windowCaptureIsSeenByTheViewer()
{
    // Green 0x00c000 matches QColor(0, 192, 0) checked below; the window is exactly the 1280x720
    // minimum.
    XColourWindow window(QRect(0, 0, 1280, 720), 0x0000c000, "Zuno Yakalama");
    QString error;
    MediaStreamPtr stream = capture(window.id(), 30, &error);
    QVERIFY2(stream, qPrintable(error));
    MediaStreamTrackPtr local = stream->getVideoTracks().first();
    QCOMPARE(local->settings().width, 1280);
    QCOMPARE(local->settings().height, 720);
    QCOMPARE(local->settings().frameRate, 30.0);
    QCOMPARE(local->captureRect(), QRect(0, 0, 1280, 720));

    VideoFrameSink localSink;
    localSink.setTrack(local);
    QTRY_VERIFY_WITH_TIMEOUT(localSink.frameCount() > 0, kWait);
    // Centre pixel (640, 360) of the local frame, before any encoding.
    QVERIFY(near(localSink.latestFrame().pixel(640, 360), QColor(0, 192, 0)));

    // The same captured stream is then sent, so the viewer must see the window's picture too.
    MediaSession s(stream);
    QVERIFY(s.sender);
    QTRY_VERIFY_WITH_TIMEOUT(s.remoteVideo(), kWait);
    VideoFrameSink remoteSink;
    remoteSink.setTrack(s.remoteVideo());
    QTRY_VERIFY_WITH_TIMEOUT(remoteSink.frameCount() > 0, kWait);
    QTRY_COMPARE(remoteSink.frameSize(), QSize(1280, 720));
    QVERIFY(near(remoteSink.latestFrame().pixel(640, 360), QColor(0, 192, 0)));

    // The colour changes on the host: the viewer sees it.
    window.fill(0x00c00000);
    QTRY_VERIFY_WITH_TIMEOUT(near(remoteSink.latestFrame().pixel(640, 360), QColor(192, 0, 0)), kWait);

    // The captured window moves: the capture rectangle follows it.
    QSignalSpy rect(local.get(), &MediaStreamTrack::captureRectChanged);
    window.move(200, 100);
    QTRY_COMPARE_WITH_TIMEOUT(local->captureRect(), QRect(200, 100, 1280, 720), kWait);

    // Partly off the screen: what is off it is black, the size stays.
    window.move(1920 - 320, 100);
    QTRY_VERIFY_WITH_TIMEOUT(near(localSink.latestFrame().pixel(960, 360), Qt::black), kWait);
    QCOMPARE(localSink.latestFrame().size(), QSize(1280, 720));
    QVERIFY(near(localSink.latestFrame().pixel(160, 360), QColor(192, 0, 0)));

    // A screen capture runs beside it; stopping one leaves the other running.
    MediaStreamPtr screen = capture(QStringLiteral("screen:0"), 60, &error);
    QVERIFY2(screen, qPrintable(error));
    QCOMPARE(screen->getVideoTracks().first()->captureRect(), QRect(0, 0, 1920, 1080));
    VideoFrameSink screenSink;
    screenSink.setTrack(screen->getVideoTracks().first());
    QTRY_VERIFY_WITH_TIMEOUT(screenSink.frameCount() > 0, kWait);
    QTRY_COMPARE(screenSink.frameSize(), QSize(1920, 1080));
    // Screen pixel (1760, 460) falls inside the moved window (x 1600..2880, y 100..820), so the
    // screen capture shows red there.
    QVERIFY(near(screenSink.latestFrame().pixel(1920 - 160, 460), QColor(192, 0, 0)));
    local->stop();
    QCOMPARE(local->readyState(), MediaStreamTrack::ReadyState::Ended);
    const quint64 seen = screenSink.frameCount();
    // Ten more frames after the window capture stopped show the screen capture was not stopped
    // with it.
    QTRY_VERIFY_WITH_TIMEOUT(screenSink.frameCount() > seen + 10, kWait);
    screen->getVideoTracks().first()->stop();
    detail::waitForDisposals();
}

void TestMedia::closedWindowEndsItsCapture()
{
    auto window = std::make_unique<XColourWindow>(QRect(100, 100, 640, 480), 0x000000c0, "Zuno Kapanan");
    QString error;
    MediaStreamPtr stream = capture(window->id(), 30, &error);
    QVERIFY2(stream, qPrintable(error));
    const MediaStreamTrackPtr track = stream->getVideoTracks().first();
    VideoFrameSink sink;
    sink.setTrack(track);
    QTRY_VERIFY_WITH_TIMEOUT(sink.frameCount() > 0, kWait);
    QSignalSpy ended(track.get(), &MediaStreamTrack::ended);
    // Destroying the X window is the only trigger here; the capture must notice it and end the
    // track by itself.
    window.reset();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWait);
    QCOMPARE(track->readyState(), MediaStreamTrack::ReadyState::Ended);
    detail::waitForDisposals();
}

// Under a compositor a window is drawn off the screen: its thumbnail and the
// viewer show its own picture, not what covers it.
void TestMedia::coveredWindowShowsItsOwnPicture()
{
    XColourWindow shared(QRect(100, 100, 640, 480), 0x0000c000, "Zuno Alttaki");
    // Automatic redirection makes the X server keep the window's contents in an off-screen pixmap
    // that survives being covered; the fill after it repaints into that pixmap.
    XCompositeRedirectWindow(shared.display, shared.window, CompositeRedirectAutomatic);
    shared.fill(0x0000c000);
    // The red cover (300..500 x 250..400) lies over the centre of the green window (100..740 x
    // 100..580), the very point both checks sample.
    XColourWindow cover(QRect(300, 250, 200, 150), 0x00c00000, "Zuno Ustteki");

    DesktopCapturer capturer;
    QImage thumbnail;
    capturer.getSources({DesktopCaptureSource::Type::Window}, [&](const auto &sources, const auto &) {
        for (const DesktopCaptureSource &source : sources)
            if (source.id == shared.id())
                thumbnail = source.thumbnail;
    });
    QTRY_VERIFY_WITH_TIMEOUT(!thumbnail.isNull(), kWait);
    QVERIFY(near(thumbnail.pixel(thumbnail.width() / 2, thumbnail.height() / 2), QColor(0, 192, 0)));

    QString error;
    MediaStreamPtr stream = capture(shared.id(), 30, &error);
    QVERIFY2(stream, qPrintable(error));
    VideoFrameSink sink;
    sink.setTrack(stream->getVideoTracks().first());
    QTRY_VERIFY_WITH_TIMEOUT(sink.frameCount() > 2, kWait);
    // Frame pixel (320, 240) is the window's centre, screen point (420, 340), which lies under the
    // cover.
    QVERIFY2(near(sink.latestFrame().pixel(320, 240), QColor(0, 192, 0)),
             qPrintable(QColor(sink.latestFrame().pixel(320, 240)).name()));
    stream->getVideoTracks().first()->stop();
    detail::waitForDisposals();
}

// A still screen is sent as the same frame again (no read, no comparison in
// the sender); something drawn, or the pointer moving, is read at the next frame.
void TestMedia::stillScreenIsNotReadAgain()
{
    XColourWindow window(QRect(200, 200, 640, 480), 0x00c0c000, "Zuno Durgun");
    QString error;
    MediaStreamPtr stream = capture(QStringLiteral("screen:0"), 30, &error);
    QVERIFY2(stream, qPrintable(error));
    VideoFrameSink sink;
    // frames counts every delivered frame, reads counts frames whose pixel buffer differs from the
    // previous one, since a resent frame keeps the same buffer address. The counters are atomic so
    // the observer can update them while the test loop reads them.
    std::atomic<int> frames{0}, reads{0};
    std::atomic<const uchar *> previous{nullptr};
    sink.setDirectObserver([&](const QImage &frame, qint64) {
        ++frames;
        // exchange stores the new address and returns the old one in a single step.
        if (previous.exchange(frame.constBits()) != frame.constBits())
            ++reads;
    });
    sink.setTrack(stream->getVideoTracks().first());
    QTRY_VERIFY_WITH_TIMEOUT(frames > 10, kWait);
    // Once a second it is read all the same.
    const int framesBefore = frames, readsBefore = reads;
    QTRY_VERIFY_WITH_TIMEOUT(frames > framesBefore + 30, kWait);
    // Over 30 frames, about a second at 30 fps, at most 4 buffers may be new: the once-a-second
    // read plus slack.
    QVERIFY2(reads - readsBefore <= 4, qPrintable(QString::number(reads - readsBefore)));

    window.fill(0x000000c0);
    const int framesAtFill = frames;
    // (520, 440) lies inside the window at 200..840 x 200..680; the blue must appear within five
    // frames of the fill.
    QTRY_VERIFY_WITH_TIMEOUT(near(sink.latestFrame().pixel(520, 440), QColor(0, 0, 192)), kWait);
    QVERIFY2(frames - framesAtFill <= 5, qPrintable(QString::number(frames - framesAtFill)));

    // The pointer moves over the picture: it is read again at once.
    const int readsBeforeMove = reads, framesBeforeMove = frames;
    // Warps the pointer to (900, 700) on the root window, which must force a fresh read within
    // five frames.
    XWarpPointer(window.display, 0, DefaultRootWindow(window.display), 0, 0, 0, 0, 900, 700);
    XSync(window.display, False);
    QTRY_VERIFY_WITH_TIMEOUT(reads > readsBeforeMove, kWait);
    QVERIFY2(frames - framesBeforeMove <= 5, qPrintable(QString::number(frames - framesBeforeMove)));
    // The observer is removed before the counters it refers to go out of scope, since they are
    // destroyed before the sink.
    sink.setDirectObserver({});
    stream->getVideoTracks().first()->stop();
    detail::waitForDisposals();
}

void TestMedia::captureFailures()
{
    struct Case
    {
        QVariantMap constraints;
    };
    const QVariantMap noSource = ::displayConstraints(QString(), 30);
    QVariantMap withAudio = ::displayConstraints(QStringLiteral("screen:0"), 30);
    withAudio.insert(QStringLiteral("audio"), true);
    // Five refusals: an empty source id, audio requested, a window id expected not to exist, a
    // screen index beyond the single screen, and a source type that is neither screen nor window.
    const QList<QVariantMap> cases{noSource, withAudio, ::displayConstraints(QStringLiteral("window:12345678"), 30),
                                   ::displayConstraints(QStringLiteral("screen:9"), 30),
                                   ::displayConstraints(QStringLiteral("camera:0"), 30)};
    for (const QVariantMap &c : cases) {
        QObject context;
        bool done = false;
        MediaStreamPtr stream;
        QString error;
        MediaDevices::getDisplayMedia(c, &context, [&](const MediaStreamPtr &s, const QString &e) {
            stream = s;
            error = e;
            done = true;
        });
        // Each refusal must call back within the default QTRY timeout, with a null stream and a
        // message.
        QTRY_VERIFY(done);
        QVERIFY(!stream);
        QVERIFY(!error.isEmpty());
    }
}

// Every message a pipeline posts passes the watch; one kept would hold the
// pipeline (and its buffers) after its owner let go.
void TestMedia::busWatchReportsErrorsAndHoldsNothing()
{
    detail::ensureGstInitialized();
    // num-buffers=3 makes videotestsrc stop after three buffers; the sink is named so it can be
    // looked up below.
    GstElement *pipeline = gst_parse_launch("videotestsrc num-buffers=3 ! fakesink name=sink", nullptr);
    QVERIFY(pipeline);
    QObject target;
    QStringList errors;
    // The callback records the message only if it arrives with the target the relay was made for,
    // otherwise a marker that fails the check.
    detail::watchBusErrors(pipeline, detail::makeRelay(&target),
                           [&](QObject *t, const QString &e) { errors << (t == &target ? e : QStringLiteral("?")); });
    QCOMPARE(gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE, false);
    // GST_STATE is the current state, polled for up to 5 s because the change to PLAYING can
    // complete asynchronously.
    QVERIFY(QTest::qWaitFor([&] { return GST_STATE(pipeline) == GST_STATE_PLAYING; }, 5000));
    // gst_bin_get_by_name returns a new reference, released right after posting the error.
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GST_ELEMENT_ERROR(sink, RESOURCE, FAILED, ("test failure"), (nullptr));
    gst_object_unref(sink);
    QTRY_COMPARE(errors.size(), 1);
    // The reported text starts with the posting element's name, then the message.
    QVERIFY2(errors.first().startsWith(QStringLiteral("sink: test failure")), qPrintable(errors.first()));

    gst_element_set_state(pipeline, GST_STATE_NULL);
    // Back in NULL state only the test's own reference is left, so neither the watch nor any kept
    // message holds the pipeline.
    QCOMPARE(GST_OBJECT_REFCOUNT_VALUE(pipeline), 1);
    gst_object_unref(pipeline);
}

void TestMedia::videoViewFitsAndReleases()
{
    registerQmlTypes();
    MediaStreamPtr stream = MediaDevices::createTestPatternStream({1920, 1080}, 30);
    QQuickWindow window;
    window.resize(1000, 1000);
    VideoView view(window.contentItem());
    view.setSize({1000, 1000});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(view.videoRect(), QRectF(0, 0, 1000, 1000)); // nothing known yet

    view.setTrack(stream->getVideoTracks().first());
    QTRY_VERIFY_WITH_TIMEOUT(view.framesShown() >= 3, kWait);
    QCOMPARE(view.videoWidth(), 1920);
    QCOMPARE(view.videoHeight(), 1080);
    // Contain fits 1920x1080 into 1000x1000 at scale 1000/1920: height 1080 x 0.5208 = 562.5,
    // centred at y (1000 - 562.5) / 2 = 218.75.
    QCOMPARE(view.videoRect(), QRectF(0, 218.75, 1000, 562.5));
    view.setFit(VideoView::Cover);
    QCOMPARE(view.videoRect(), QRectF(0, 0, 1000, 1000));
    // Cover scales by height (1000/1080), so a 1080x1080 square of the source is shown, starting
    // at x (1920 - 1080) / 2 = 420.
    QCOMPARE(view.sourceRect(), QRectF(420, 0, 1080, 1080));

    // The picture reaches the screen: the top-left bar is white.
    view.setFit(VideoView::Contain);
    // y 300 is inside the picture (218.75..781.25) and x 10 lies in its left white bar; y 100 is
    // above the picture.
    QTRY_VERIFY_WITH_TIMEOUT(near(window.grabWindow().pixel(10, 300), Qt::white), kWait);
    QVERIFY(near(window.grabWindow().pixel(10, 100), Qt::black, 10)); // letterbox

    // Leaving the window releases the source; frames stop.
    view.setParentItem(nullptr);
    const quint64 shown = view.framesShown();
    QTest::qWait(400);
    QCOMPARE(view.framesShown(), shown);
    view.setTrack(nullptr);
    QVERIFY(!view.track());
}

void TestMedia::recordsPlayableWebm_data()
{
    QTest::addColumn<bool>("remote");
    QTest::newRow("viewer records the remote track") << true;
    QTest::newRow("host records its captured track") << false;
}

void TestMedia::recordsPlayableWebm()
{
    QFETCH(bool, remote);
    QTemporaryDir dir;
    MediaSession s(MediaDevices::createTestPatternStream({640, 360}, 30));
    QTRY_VERIFY_WITH_TIMEOUT(s.remoteVideo(), kWait);
    VideoFrameSink sink;
    sink.setTrack(s.remoteVideo());
    QTRY_VERIFY_WITH_TIMEOUT(sink.frameCount() > 0, kWait);

    MediaRecorder recorder;
    const QString file = dir.filePath(QStringLiteral("zuno-viewer-record-1.webm"));
    const MediaStreamTrackPtr track = remote ? s.remoteVideo() : s.local->getVideoTracks().first();
    // The order the controllers try: with audio (none here is refused), then video alone.
    QString error = QStringLiteral("pending");
    // The local video track is passed as the audio track, which the recorder must refuse before
    // the video-only attempt.
    recorder.start(file, track, s.local->getVideoTracks().first(), [&](const QString &e) { error = e; });
    QTRY_VERIFY(error != u"pending");
    QVERIFY(!error.isEmpty());
    error = QStringLiteral("pending");
    recorder.start(file, track, nullptr, [&](const QString &e) { error = e; });
    QTRY_VERIFY(error != u"pending");
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(recorder.state(), MediaRecorder::State::Recording);
    const quint64 before = sink.frameCount();
    // Two seconds at 30 fps is about 60 frames, well above the 20 ffprobe has to count.
    QTest::qWait(2000);
    bool stopped = false;
    recorder.stop([&](const QString &) { stopped = true; });
    QTRY_VERIFY_WITH_TIMEOUT(stopped, kWait);
    QCOMPARE(recorder.state(), MediaRecorder::State::Inactive);
    // The session went on while recording.
    QVERIFY(sink.frameCount() > before + 20);
    QTRY_VERIFY_WITH_TIMEOUT(sink.frameCount() > before + 40, kWait);

    QVERIFY(QFileInfo(file).size() > 0);
    const QString info = probe(file);
    QVERIFY2(info.contains(u"codec_name=vp8"), qPrintable(info));
    QVERIFY2(info.contains(u"width=640") && info.contains(u"height=360"), qPrintable(info));
    // Takes the text after nb_read_frames= up to the end of its line; toInt() gives 0 if the key
    // is missing, which fails the check.
    const int frames = info.section(QStringLiteral("nb_read_frames="), 1).section(u'\n', 0, 0).toInt();
    QVERIFY2(frames >= 20, qPrintable(info));

    // A bare name never escapes the recordings folder.
    QCOMPARE(QFileInfo(MediaRecorder::resolvePath(QStringLiteral("../../etc/x.webm"))).fileName(),
             QStringLiteral("x.webm"));
    // The resolved path contains no .. anywhere, not only in its file name.
    QVERIFY(!MediaRecorder::resolvePath(QStringLiteral("../../etc/x.webm")).contains(u".."));
}

QTEST_MAIN(TestMedia)
#include "tst_media.moc"
