// Viewer figures with the real host controller (HostPageState), the real viewer
// controller (ViewerSessionPaneState) and the real zuno-service, WebRTC over
// loopback only:
//  - connect:   from the viewer's connection request (pane start) to the first
//               decoded frame of the remote track, host approval and screen
//               choice answered at once by the bench; median of N connections;
//  - reconnect: from ICE loss (the pane is told its connection dropped, as the
//               viewer test does) to the first frame after the automatic,
//               silent reconnection (this includes the pane's 2 s delay);
//  - sessions:  one process holding 8 viewer panes, each fed 1280x720 at 30 fps
//               by its own host controller with a synthetic source; the hosts
//               run in a child process so that the figures are the viewer's.
// Every figure is also printed as a "BENCH key=value" line for scripts/bench.
// Run: scripts/testenv --netns --xvfb -- <build>/bench/viewer/bench-viewer [connect] [reconnect] [sessions] [--runs N]
#include "../../tests/app/support/ViewerTestSupport.h"

#include "Features/Remote/Presentation/Host/DesktopScreenSelectDialogState.h"
#include "Features/Remote/Presentation/Host/HostPageState.h"
#include "Features/Remote/Presentation/Host/ScreenCaptureHelper.h"
#include "Features/Remote/Presentation/Viewer/ViewerSessionPaneState.h"
#include "webrtc/GstSupport.h"
#include "webrtc/MediaDevices.h"
#include "webrtc/MediaStreamTrack.h"
#include "webrtc/PeerConnection.h"
#include "webrtc/VideoFrameSink.h"

#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace zuno;
using namespace zuno::test;

namespace {

// steady_clock nanoseconds. Frame timestamps from the sink are subtracted from these values, so
// both are treated as nanoseconds on one monotonic clock.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// WaitForMoreEvents blocks until some event arrives. The 5 ms timer guarantees one does, so cond()
// and the deadline are checked again at least about every 5 ms even when the code under test is
// idle. Returns whether cond held in time.
bool waitFor(const std::function<bool()> &cond, int ms)
{
    QElapsedTimer t;
    t.start();
    QTimer tick; // bounds each sleep in the event loop
    tick.start(5);
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The condition never holds, so this just runs the event loop for ms milliseconds.
void idle(int ms)
{
    waitFor([] { return false; }, ms);
}

struct Figures
{
    double median = 0, min = 0, max = 0;
};

// Median of a sorted copy, averaging the two middle values for even sizes: {3,1,4,2} gives (2+3)/2
// = 2.5. Empty input gives all zeros.
Figures figures(std::vector<double> v)
{
    Figures f;
    if (v.empty())
        return f;
    std::sort(v.begin(), v.end());
    f.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    f.min = v.front();
    f.max = v.back();
    return f;
}

void benchLine(const char *key, double value)
{
    std::printf("BENCH %s=%.1f\n", key, value);
}

// fields.value returns an empty entry for a missing index, and that converts to 0. An unreadable
// or short file therefore yields 0 seconds.
double processCpuSeconds(pid_t pid)
{
    // utime + stime from /proc/<pid>/stat (fields 14 and 15, after the command name).
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = f.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

// Returns the first number after the label. "VmRSS:   123456 kB" gives 123456. For "Threads:" the
// result is a count, not KiB. A missing file or label gives 0.
long statusKiB(pid_t pid, const char *field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Frames of a pane's remote video track, timed on the streaming thread.
class FrameCounter
{
public:
    // Attaches now and again on every remoteStreamChanged. The observer runs on the streaming
    // thread, so the counters are atomics. The compare-exchange stores `now` only while the stored
    // value is still 0, keeping the first frame's time.
    explicit FrameCounter(ViewerSessionPaneState *pane)
    {
        QObject::connect(pane, &ViewerSessionPaneState::remoteStreamChanged, &m_sink, [this, pane] { attach(pane); });
        m_sink.setDirectObserver([this](const QImage &, qint64 now) {
            qint64 expected = 0;
            m_firstNs.compare_exchange_strong(expected, now);
            ++m_frames;
        });
        attach(pane);
    }
    // Detaching comes first because members are destroyed in reverse order, so the atomics the
    // observer writes go before m_sink.
    ~FrameCounter() { m_sink.setTrack(nullptr); }
    // Waits for the next track, forgetting the frames of the one before.
    void rearm()
    {
        // m_frames is kept across rearm. Clearing m_track lets attach accept the next track even
        // if it is the same object as before.
        m_firstNs = 0;
        m_track.reset();
        m_sink.setTrack(nullptr);
    }
    qint64 firstFrameNs() const { return m_firstNs; }
    int frames() const { return m_frames; }

private:
    // Uses the first video track. It returns early when there is none or when it is already
    // attached, so repeated stream signals do not reattach.
    void attach(ViewerSessionPaneState *pane)
    {
        const webrtc::MediaStreamPtr stream = pane->remoteStream();
        const auto tracks = stream ? stream->getVideoTracks() : QList<webrtc::MediaStreamTrackPtr>();
        if (tracks.isEmpty() || tracks.first() == m_track)
            return;
        m_track = tracks.first();
        m_sink.setTrack(m_track);
    }

    webrtc::VideoFrameSink m_sink;
    webrtc::MediaStreamTrackPtr m_track;
    std::atomic<qint64> m_firstNs{0};
    std::atomic<int> m_frames{0};
};

using CaptureFunction = HostPageState::CaptureFunction;

// Ignores the chosen source and the double argument and builds a test-pattern stream of the given
// size and rate. The result is reported through a queued call on context, so done runs from the
// event loop after this function has returned.
CaptureFunction syntheticCapture(const QSize &size, double fps)
{
    return [size, fps](const webrtc::DesktopCaptureSource &, double, QObject *context, ScreenCaptureHelper::Done done) {
        webrtc::MediaStreamPtr stream = webrtc::MediaDevices::createTestPatternStream(size, fps, QStringLiteral("ball"));
        QMetaObject::invokeMethod(context, [stream, done]() { done(stream, {}); }, Qt::QueuedConnection);
    };
}

// A host controller whose user approves every request at once and shares the
// first source the picker offers.
class AutoHost
{
public:
    // Each host has its own ViewerTestApp context and its own temporary folder for downloads and
    // recordings. An empty capture function leaves the controller's own screen capture in place.
    AutoHost(const QString &baseUrl, const CaptureFunction &capture)
        : app(baseUrl)
        , host(*app.context)
    {
        host.setPeerConnectionOptions(loopbackOverrides());
        host.setDownloadsFolder(files.filePath(QStringLiteral("downloads")));
        host.setRecordingFolder(files.path());
        if (capture)
            host.setCaptureFunction(capture);
        // Stamps when the approval request reached the host. The approval itself runs as a queued
        // call, outside this signal's emission.
        QObject::connect(&host, &HostPageState::connectionRequestDialogRequested, &host, [this] {
            requestedNs = nowNs();
            QMetaObject::invokeMethod(&host, [this] { host.decideConnection(true); }, Qt::QueuedConnection);
        });
        QObject::connect(&host, &HostPageState::screenPickerChanged, &host, [this] { watchPicker(); });
    }

    bool createSession()
    {
        host.createSession();
        return waitFor([this] { return host.hasSession() && !host.code().isEmpty(); }, 20000);
    }

    ViewerTestApp app;
    QTemporaryDir files;
    HostPageState host;
    qint64 requestedNs = 0;

private:
    void watchPicker()
    {
        DesktopScreenSelectDialogState *picker = host.screenPicker();
        if (!picker)
            return;
        // The picker may already be loaded when it appears, so tryShare runs on loading changes,
        // on source changes and once queued. Its early returns make extra triggers harmless while
        // loading, after finishing or without sources.
        auto tryShare = [picker] {
            if (picker->loading() || picker->isFinished())
                return;
            const auto sources = picker->visibleSources();
            if (sources.isEmpty())
                return;
            picker->selectSource(sources.first().id);
            picker->share();
        };
        QObject::connect(picker, &DesktopScreenSelectDialogState::loadingChanged, picker, tryShare);
        QObject::connect(picker, &DesktopScreenSelectDialogState::sourcesChanged, picker, tryShare);
        QMetaObject::invokeMethod(picker, tryShare, Qt::QueuedConnection);
    }
};

// Each viewer has its own ViewerTestApp context, so the panes in one process stay separate.
struct Viewer
{
    std::unique_ptr<ViewerTestApp> app;
    std::unique_ptr<ViewerSessionPaneState> pane;
    std::unique_ptr<FrameCounter> frames;

    Viewer(const QString &baseUrl, const QString &id, const QString &code, const QString &password)
        : app(std::make_unique<ViewerTestApp>(baseUrl))
    {
        ViewerSessionPaneInputs inputs;
        inputs.id = id;
        inputs.code = code;
        inputs.password = password;
        pane = std::make_unique<ViewerSessionPaneState>(*app->context, inputs, nullptr,
                                                        std::make_shared<TestViewerPlatform>());
        pane->setRtcConfigurationOverrides(loopbackOverrides());
        frames = std::make_unique<FrameCounter>(pane.get());
    }
    // The frame counter goes first so its sink detaches, then the pane is disposed and destroyed,
    // and the app context goes last by member order.
    ~Viewer()
    {
        frames.reset();
        if (pane)
            pane->dispose();
        pane.reset();
    }
};

// Capture for the connection figures: the real screen when there is a display.
CaptureFunction connectCapture()
{
    // Returns an empty function when DISPLAY is set. The connect summary tests this same result to
    // label which source was used.
    if (qEnvironmentVariableIsSet("DISPLAY"))
        return {}; // the controller's own screen capture
    return syntheticCapture({1280, 720}, 30);
}

void benchConnect(const QString &baseUrl, int runs)
{
    // Three series, all from the pane's start: first frame, approval request at the host, and
    // first offer sent.
    std::vector<double> total, toRequest, toOffer;
    for (int i = 0; i < runs; ++i) {
        // A fresh host and viewer per run. t0 is taken after session creation, so creation time is
        // excluded.
        AutoHost host(baseUrl, connectCapture());
        if (!host.createSession()) {
            std::printf("connect: the host could not create a session\n");
            return;
        }
        Viewer viewer(baseUrl, QStringLiteral("bench-%1").arg(i), host.host.code(), host.host.password());
        qint64 offerNs = 0;
        QObject::connect(&host.host, &HostPageState::signalSent, &host.host, [&](const QJsonObject &m) {
            if (!offerNs && m.value(QLatin1String("type")).toString() == QLatin1String("offer"))
                offerNs = nowNs();
        });
        const qint64 t0 = nowNs();
        viewer.pane->start();
        // Waits for a frame or the pane ending. A run ending without a frame is reported and
        // skipped, so total may hold fewer than `runs` entries.
        if (!waitFor([&] { return viewer.frames->firstFrameNs() != 0 || viewer.pane->ended(); }, 30000)
            || !viewer.frames->firstFrameNs()) {
            std::printf("connect %d: no frame (%s)\n", i + 1, qPrintable(viewer.pane->statusText()));
            continue;
        }
        total.push_back(double(viewer.frames->firstFrameNs() - t0) / 1e6);
        toRequest.push_back(double(host.requestedNs - t0) / 1e6);
        if (offerNs)
            toOffer.push_back(double(offerNs - t0) / 1e6);
        // Dispose plus a 300 ms idle keeps one run's teardown from overlapping the next run's
        // connection.
        viewer.pane->dispose();
        idle(300);
    }
    webrtc::detail::waitForDisposals();
    const Figures f = figures(total), r = figures(toRequest), c = figures(toOffer);
    std::printf("connection request -> first frame (%zu of %d connections, %s): median %.0f ms, min %.0f, max %.0f\n"
                "  on the way (medians): request at the host's approval dialog %.0f ms, offer sent %.0f ms\n",
                total.size(), runs, connectCapture() ? "synthetic 1280x720" : "screen capture 1920x1080", f.median,
                f.min, f.max, r.median, c.median);
    benchLine("connect_ms_median", f.median);
    benchLine("connect_ms_min", f.min);
    benchLine("connect_ms_max", f.max);
    benchLine("connect_runs", double(total.size()));
}

void benchReconnect(const QString &baseUrl, int runs)
{
    // One host and one viewer serve all runs; each run drops the same pane.
    AutoHost host(baseUrl, connectCapture());
    if (!host.createSession()) {
        std::printf("reconnect: the host could not create a session\n");
        return;
    }
    Viewer viewer(baseUrl, QStringLiteral("bench-reconnect"), host.host.code(), host.host.password());
    viewer.pane->start();
    if (!waitFor([&] { return viewer.frames->firstFrameNs() != 0; }, 30000)) {
        std::printf("reconnect: no first frame (%s)\n", qPrintable(viewer.pane->statusText()));
        return;
    }
    std::vector<double> back, toConnected;
    for (int i = 0; i < runs; ++i) {
        // Each loss follows a second of live picture. rearm zeroes the first-frame time so that
        // only a frame from a newly attached track counts.
        idle(1000);
        viewer.frames->rearm();
        qint64 connectedNs = 0;
        // Stamps the first state change where the pane is not reconnecting and shows the exact
        // status string compared here.
        auto watch = QObject::connect(viewer.pane.get(), &ViewerSessionPaneState::stateChanged, viewer.pane.get(), [&] {
            if (!connectedNs && !viewer.pane->reconnecting()
                && viewer.pane->statusText() == QStringLiteral("Ekran goruntuleniyor."))
                connectedNs = nowNs();
        });
        const qint64 t0 = nowNs();
        // The pane is told its ICE connection dropped, which starts its automatic reconnection
        // including the delay printed in the summary.
        viewer.pane->onIceConnectionState(webrtc::IceConnectionState::Disconnected);
        const bool ok = waitFor([&] { return viewer.frames->firstFrameNs() != 0 || viewer.pane->ended(); }, 30000)
            && viewer.frames->firstFrameNs();
        QObject::disconnect(watch);
        // The first failed run ends the series; runs that succeeded keep their samples.
        if (!ok) {
            std::printf("reconnect %d: no picture (%s)\n", i + 1, qPrintable(viewer.pane->statusText()));
            break;
        }
        back.push_back(double(viewer.frames->firstFrameNs() - t0) / 1e6);
        if (connectedNs)
            toConnected.push_back(double(connectedNs - t0) / 1e6);
    }
    const Figures f = figures(back), c = figures(toConnected);
    std::printf("ICE loss -> picture back after automatic reconnection (%zu of %d runs, %d ms delay included): "
                "median %.0f ms, min %.0f, max %.0f; ICE connected again median %.0f ms\n",
                back.size(), runs, ViewerSessionPaneState::kReconnectDelayMs, f.median, f.min, f.max, c.median);
    benchLine("reconnect_ms_median", f.median);
    benchLine("reconnect_ms_min", f.min);
    benchLine("reconnect_ms_max", f.max);
    benchLine("reconnect_runs", double(back.size()));
}

// Child process: `count` host controllers, each with its own 1280x720 30 fps
// synthetic source; prints "HOST <code> <password>" for each and then serves
// until its parent closes stdin.
int runHosts(const QString &baseUrl, int count)
{
    std::vector<std::unique_ptr<AutoHost>> hosts;
    for (int i = 0; i < count; ++i) {
        auto host = std::make_unique<AutoHost>(baseUrl, syntheticCapture({1280, 720}, 30));
        if (!host->createSession())
            return 1;
        std::printf("HOST %s %s\n", qPrintable(host->host.code()), qPrintable(host->host.password()));
        hosts.push_back(std::move(host));
    }
    std::fflush(stdout);
    // The parent holds the write end of stdin. A read of 0 bytes or an error means it was closed
    // and ends the wait. Bytes actually read are ignored. The wait is capped at one hour.
    QSocketNotifier closed(STDIN_FILENO, QSocketNotifier::Read);
    bool done = false;
    QObject::connect(&closed, &QSocketNotifier::activated, &closed, [&] {
        char c;
        if (::read(STDIN_FILENO, &c, 1) <= 0)
            done = true;
    });
    waitFor([&] { return done; }, 3600 * 1000);
    hosts.clear();
    webrtc::detail::waitForDisposals();
    return 0;
}

void benchSessions(const QString &baseUrl, const QString &self, int count, int seconds)
{
    // The child is this same executable run with --hosts. PR_SET_PDEATHSIG sends it SIGTERM if the
    // parent dies, so the hosts cannot outlive the bench.
    QProcess hosts;
    hosts.setProcessChannelMode(QProcess::SeparateChannels);
    hosts.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    hosts.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    hosts.setReadChannel(QProcess::StandardOutput);
    hosts.start(self, {QStringLiteral("--hosts"), QString::number(count), QStringLiteral("--base-url"), baseUrl});
    QList<QPair<QString, QString>> credentials;
    // Collects "HOST code password" lines as they arrive and ignores other lines. Stops at `count`
    // credentials, at child exit, or after 60 s.
    waitFor([&] {
        while (hosts.canReadLine()) {
            const QList<QByteArray> parts = hosts.readLine().trimmed().split(' ');
            if (parts.size() == 3 && parts[0] == "HOST")
                credentials << qMakePair(QString::fromLatin1(parts[1]), QString::fromLatin1(parts[2]));
        }
        return credentials.size() == count || hosts.state() == QProcess::NotRunning;
    }, 60000);
    if (credentials.size() != count) {
        std::printf("sessions: the host process made %lld of %d sessions\n", qlonglong(credentials.size()), count);
        return;
    }
    // Baseline RSS before any pane exists, printed next to the loaded figure.
    const long rssBefore = statusKiB(getpid(), "VmRSS:");
    std::vector<std::unique_ptr<Viewer>> viewers;
    for (int i = 0; i < count; ++i) {
        viewers.push_back(std::make_unique<Viewer>(baseUrl, QStringLiteral("bench-%1").arg(i), credentials[i].first,
                                                   credentials[i].second));
        viewers.back()->pane->start();
    }
    // Up to 90 s for every pane to show a frame. If not, measurement still proceeds, and panes
    // without frames show low rates.
    const bool all = waitFor([&] {
        return std::all_of(viewers.begin(), viewers.end(), [](const auto &v) { return v->frames->firstFrameNs() != 0; });
    }, 90000);
    if (!all)
        std::printf("sessions: not every pane shows a picture\n");
    idle(3000); // settle: key frames, rate control
    // Frame counts at the start of the window. Per-session fps is the frames gained divided by
    // measured seconds: 300 frames over 10 s gives 30.
    std::vector<int> f0;
    for (const auto &v : viewers)
        f0.push_back(v->frames->frames());
    // Viewer CPU comes from getrusage on this process and host CPU from /proc for the child. Both
    // are turned into percent of one core over the same measured seconds.
    rusage u0{};
    getrusage(RUSAGE_SELF, &u0);
    const double hostCpu0 = processCpuSeconds(pid_t(hosts.processId()));
    const qint64 t0 = nowNs();
    idle(seconds * 1000);
    const double secs = double(nowNs() - t0) / 1e9;
    rusage u1{};
    getrusage(RUSAGE_SELF, &u1);
    auto cpu = [](const rusage &u) {
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    const double viewerCpu = 100.0 * (cpu(u1) - cpu(u0)) / secs;
    const double hostCpu = 100.0 * (processCpuSeconds(pid_t(hosts.processId())) - hostCpu0) / secs;
    std::vector<double> fps;
    QStringList each;
    for (size_t i = 0; i < viewers.size(); ++i) {
        fps.push_back(double(viewers[i]->frames->frames() - f0[i]) / secs);
        each << QString::number(fps.back(), 'f', 1);
    }
    const Figures f = figures(fps);
    const long rss = statusKiB(getpid(), "VmRSS:");
    const long hostRss = statusKiB(pid_t(hosts.processId()), "VmRSS:");
    // Reused for "Threads:", so this value is a thread count.
    const long threads = statusKiB(getpid(), "Threads:");
    std::printf("%d viewer sessions of 1280x720 at 30 fps in one process (hosts in another), over %.0f s:\n"
                "  viewer process: RSS %ld MiB (%ld MiB before the sessions), CPU %.0f %% of one core, %ld threads\n"
                "  received frames/s per session: %s (median %.1f, min %.1f)\n"
                "  host process (%d host controllers, synthetic sources): RSS %ld MiB, CPU %.0f %% of one core\n",
                count, secs, rss / 1024, rssBefore / 1024, viewerCpu, threads, qPrintable(each.join(u' ')), f.median,
                f.min, count, hostRss / 1024, hostCpu);
    benchLine("sessions", count);
    benchLine("sessions_rss_mib", double(rss) / 1024);
    benchLine("sessions_cpu_pct", viewerCpu);
    benchLine("sessions_fps_median", f.median);
    benchLine("sessions_fps_min", f.min);
    benchLine("sessions_host_cpu_pct", hostCpu);
    viewers.clear();
    // Closing stdin ends the child's wait. If it has not exited within 20 s, it is killed.
    hosts.closeWriteChannel();
    if (!hosts.waitForFinished(20000))
        hosts.kill();
    webrtc::detail::waitForDisposals();
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Rules set by the caller in QT_LOGGING_RULES take precedence; these filters apply only when
    // none are given.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES")) // the controllers' debug lines would drown the figures
        QLoggingCategory::setFilterRules(QStringLiteral("zuno.*.debug=false\nzuno.*.info=false"));
    QStringList args = app.arguments().mid(1);
    // Removes both the option name and its value from args, so only mode names remain. A missing
    // option, or one with no value after it, gives the fallback.
    auto option = [&args](const QString &name, const QString &fallback) {
        const qsizetype i = args.indexOf(name);
        if (i < 0 || i + 1 >= args.size())
            return fallback;
        const QString value = args.at(i + 1);
        args.remove(i, 2);
        return value;
    };
    const int runs = qMax(1, option(QStringLiteral("--runs"), QStringLiteral("10")).toInt());
    const int seconds = qMax(2, option(QStringLiteral("--seconds"), QStringLiteral("10")).toInt());
    // A positive --hosts switches to child mode, which takes the service address from --base-url.
    const int hostCount = option(QStringLiteral("--hosts"), QStringLiteral("0")).toInt();
    QString baseUrl = option(QStringLiteral("--base-url"), {});
    webrtc::PeerConnection::prewarm(); // what the app does when the remote screen opens
    if (hostCount > 0)
        return runHosts(baseUrl, hostCount);

    // Fills ZUNO_SERVICE_BIN with the build default only when the caller left it empty.
    if (qEnvironmentVariableIsEmpty("ZUNO_SERVICE_BIN"))
        qputenv("ZUNO_SERVICE_BIN", ZUNO_SERVICE_BIN_DEFAULT);
    ServiceProcess service;
    if (!service.ready()) {
        std::fprintf(stderr, "bench-viewer: zuno-service did not start (set ZUNO_SERVICE_BIN)\n");
        return 1;
    }
    baseUrl = service.baseUrl();
    // With no mode names, all three benchmarks run.
    const bool everything = args.isEmpty();
    if (everything || args.contains(QStringLiteral("connect")))
        benchConnect(baseUrl, runs);
    if (everything || args.contains(QStringLiteral("reconnect")))
        benchReconnect(baseUrl, qMax(1, runs / 2));
    if (everything || args.contains(QStringLiteral("sessions")))
        benchSessions(baseUrl, app.applicationFilePath(), 8, seconds);
    return 0;
}
