// The service goes away in the middle of a session (zuno-service is killed):
// the running session is peer to peer and goes on (picture and input); new
// connections fail with their messages and nothing waits forever; when the
// service comes back on the same port and database, a new session can be
// created and joined.
#include <QUuid>
#include <QtTest>

#include "E2eFixture.h" // last: it brings Xlib

using namespace zuno;
using namespace zuno::test;

namespace {
// Longer than the client's 20 s request time-out: a failure must come before it.
constexpr int kNoHang = 25000;
} // namespace

// Slots run in declaration order and share one service, two runner windows and the panes: a
// session is started, the service is killed, new attempts must fail, then the service is started
// again. Each slot after the first skips when the state it needs was not reached.
class TestE2eServiceDown : public QObject {
    Q_OBJECT

public:
    // Set by runE2eTest before QTest::qExec runs the slots.
    runner::RunnerApplication *app = nullptr;

private:
    // Started in initTestCase, killed in runningSessionGoesOnWithoutTheService and started again
    // in recoversWhenTheServiceReturns, so the base URL handed to the windows stays the one they
    // use after the restart.
    std::unique_ptr<E2eService> m_service;
    QTemporaryDir m_prefs;
    Display *m_x = nullptr;
    std::unique_ptr<X11TestWindow> m_target;
    runner::RunnerWindow *m_hostWindow = nullptr;
    runner::RunnerWindow *m_viewerWindow = nullptr;
    runner::RunnerWindow *m_secondHostWindow = nullptr;
    HostPageState *m_host = nullptr;
    HostPageState *m_secondHost = nullptr;
    // The second host's log only starts following once its window exists, after the service is
    // already gone.
    ToastLog m_hostToasts, m_viewerToasts, m_secondHostToasts;
    // The test owns these controllers directly: m_pane is the session from before the fault, and
    // m_newPane is first the failing attempt and later the session made after recovery.
    std::unique_ptr<ViewerSessionPaneState> m_pane;
    std::unique_ptr<ViewerSessionPaneState> m_newPane;
    webrtc::VideoFrameSink m_sink;
    webrtc::VideoFrameSink m_newSink;
    std::shared_ptr<E2eViewerComputer> m_computer = std::make_shared<E2eViewerComputer>();

    // Builds the message for STEP_VERIFY and STEP_TRY. A side not yet made shows an empty status,
    // so a failure in an early slot still formats.
    QString context(const char *step, const char *what) const
    {
        return QStringLiteral("%1: %2 [host: \"%3\"; viewer: \"%4\"; new host: \"%5\"; new viewer: \"%6\"; toasts: %7 / %8 / %9]")
            .arg(QLatin1String(step), QLatin1String(what), m_host ? m_host->status() : QString(),
                 m_pane ? m_pane->statusText() : QString(), m_secondHost ? m_secondHost->status() : QString(),
                 m_newPane ? m_newPane->statusText() : QString(), m_hostToasts.messages.join(QLatin1String(" | ")),
                 m_viewerToasts.messages.join(QLatin1String(" | ")),
                 m_secondHostToasts.messages.join(QLatin1String(" | ")));
    }

    // Builds a viewer controller on the viewer window's AppContext with a fresh id and
    // loopback-only ICE. A null sink suits attempts whose picture is not checked. The connection
    // is made before start() so the first stream change is not missed.
    std::unique_ptr<ViewerSessionPaneState> startPane(const QString &code, const QString &password,
                                                      webrtc::VideoFrameSink *sink)
    {
        AppContext &viewer = *m_viewerWindow->app();
        ViewerSessionPaneInputs inputs;
        inputs.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        inputs.code = code;
        inputs.password = password;
        auto pane = std::make_unique<ViewerSessionPaneState>(viewer, inputs, &viewer.viewerCommandBus(),
                                                             std::make_shared<E2eViewerPlatform>(viewer, m_computer));
        pane->setRtcConfigurationOverrides(loopbackOnly());
        ViewerSessionPaneState *raw = pane.get();
        connect(raw, &ViewerSessionPaneState::remoteStreamChanged, this, [raw, sink]() {
            // Each stream change re-points the sink at the first video track, so a renegotiated
            // stream keeps feeding the same sink.
            if (raw->remoteStream() && sink)
                sink->setTrack(raw->remoteStream()->getVideoTracks().value(0));
        });
        pane->start();
        return pane;
    }

    // The session still carries pictures and input: new frames arrive, and a
    // click in the picture lands on the target window.
    bool sessionCarriesPictureAndInput()
    {
        // Counts frames from the count at entry, so only more than 15 new frames pass, not frames
        // received before the fault.
        const quint64 frames = m_sink.frameCount();
        if (!QTest::qWaitFor([&] { return m_sink.frameCount() > frames + 15; }, kWait))
            return false;
        // A 960 x 540 view over a 1920 x 1080 screen halves every coordinate. The click at (660,
        // 140) becomes (330, 70) in the view and should land at (100, 100) inside the target,
        // within 2 pixels.
        m_pane->setVideoGeometry(960, 540, m_sink.frameSize().width(), m_sink.frameSize().height());
        // Clears earlier events so exactly one press is expected from this click.
        m_target->clear();
        const QPoint click(kTarget.x() + 100, kTarget.y() + 100);
        const double x = click.x() * 960.0 / kScreen.width(), y = click.y() * 540.0 / kScreen.height();
        m_pane->pointerPressed(x, y, int(Qt::LeftButton));
        m_pane->pointerReleased(x, y, int(Qt::NoButton));
        if (!QTest::qWaitFor([&] { return !m_target->ofType(ButtonRelease).isEmpty(); }, kWait))
            return false;
        const QList<XEvent> presses = m_target->ofType(ButtonPress);
        return presses.size() == 1 && std::abs(presses[0].xbutton.x - 100) <= 2 && std::abs(presses[0].xbutton.y - 100) <= 2;
    }

private slots:
    // The service has to run before the windows are opened, because each window's preferences are
    // pointed at its base URL.
    void initTestCase()
    {
        m_service = std::make_unique<E2eService>();
        QVERIFY2(m_service->start(), "zuno-service did not start");
        m_x = XOpenDisplay(nullptr);
        QVERIFY2(m_x, "needs an X display (run under Xvfb)");
        m_hostWindow = openComputerWindow(*app, m_prefs.filePath(QStringLiteral("host.ini")), m_service->baseUrl(),
                                          kHostGeometry);
        m_viewerWindow = openComputerWindow(*app, m_prefs.filePath(QStringLiteral("viewer.ini")),
                                            m_service->baseUrl(), kViewerGeometry);
        QVERIFY(m_hostWindow && m_viewerWindow);
        m_hostToasts.follow(*m_hostWindow->app());
        m_viewerToasts.follow(*m_viewerWindow->app());
        m_target = std::make_unique<X11TestWindow>(m_x, kTarget, kTargetColour.rgb(), QStringLiteral("zuno-e2e-target"));
    }

    // Sinks drop their tracks before the panes go, and the X window goes before the display
    // connection it was made on is closed.
    void cleanupTestCase()
    {
        m_sink.setTrack(nullptr);
        m_newSink.setTrack(nullptr);
        m_pane.reset();
        m_newPane.reset();
        m_target.reset();
        if (m_x)
            XCloseDisplay(m_x);
    }

    void sessionRunsBeforeTheFault()
    {
        m_host = openHostPage(m_hostWindow);
        STEP_VERIFY("before the fault", m_host);
        STEP_VERIFY("before the fault", clickNamed(m_hostWindow->view(), QStringLiteral("mainButton")));
        STEP_TRY("before the fault", m_host->hasSession(), kWait);
        m_pane = startPane(m_host->code(), m_host->password(), &m_sink);
        // Approval follows startPane, because the request dialog only opens once the viewer has
        // asked.
        STEP_VERIFY("before the fault", approveAndPick(m_hostWindow->view(), m_host, 0, QStringLiteral("Screen")));
        STEP_TRY("before the fault", m_pane->streaming() && m_host->connected(), kWait);
        STEP_VERIFY("before the fault", sessionCarriesPictureAndInput());
    }

    void runningSessionGoesOnWithoutTheService()
    {
        if (!m_pane || !m_pane->streaming())
            QSKIP("needs a running session");
        // With the service gone, only the peer connection can still carry the picture and the
        // input checked next.
        m_service->kill();
        STEP_VERIFY("service down, running session", sessionCarriesPictureAndInput());
        STEP_VERIFY("service down, running session", m_host->connected() && m_host->sharing());
        STEP_VERIFY("service down, running session", !m_pane->ended() && !m_pane->reconnecting());
        STEP_VERIFY("service down, running session", m_pane->statusText() == QStringLiteral("Ekran goruntuleniyor."));
    }

    void newConnectionsFailWithTheirMessages()
    {
        // A service that did not die would make the failures below meaningless, so the slot skips.
        if (m_service->running())
            QSKIP("needs the service gone");
        // A second viewer tab: the attempt ends with the connection error.
        m_newPane = startPane(m_host->code(), m_host->password(), nullptr);
        STEP_TRY("service down, new viewer", m_newPane->ended(), kNoHang);
        STEP_VERIFY("service down, new viewer", m_newPane->statusText().startsWith(QStringLiteral("Baglanamadi: ")));
        STEP_VERIFY("service down, new viewer", m_viewerToasts.has(QStringLiteral("Baglanti hatasi!")));
        // The failed attempt is dropped here so the recovery slot can reuse m_newPane.
        m_newPane.reset();

        // A new host session on another window: the status line and the toast.
        m_secondHostWindow = openComputerWindow(*app, m_prefs.filePath(QStringLiteral("host2.ini")),
                                                m_service->baseUrl(), kHostGeometry);
        STEP_VERIFY("service down, new host", m_secondHostWindow);
        m_secondHostToasts.follow(*m_secondHostWindow->app());
        m_secondHost = openHostPage(m_secondHostWindow);
        STEP_VERIFY("service down, new host", m_secondHost);
        STEP_VERIFY("service down, new host", clickNamed(m_secondHostWindow->view(), QStringLiteral("mainButton")));
        STEP_TRY("service down, new host", m_secondHostToasts.has(QStringLiteral("Oturum acilamadi!")), kNoHang);
        STEP_VERIFY("service down, new host", m_secondHost->status().startsWith(QStringLiteral("Oturum acilamadi: ")));
        STEP_VERIFY("service down, new host", !m_secondHost->hasSession());

        // Still peer to peer.
        STEP_VERIFY("service down, running session", sessionCarriesPictureAndInput());
    }

    void recoversWhenTheServiceReturns()
    {
        if (!m_secondHost)
            QSKIP("needs the failed attempts");
        // The same host page is pressed again after the restart. No new window is opened.
        STEP_VERIFY("service back", m_service->start());
        STEP_VERIFY("service back", clickNamed(m_secondHostWindow->view(), QStringLiteral("mainButton")));
        STEP_TRY("service back", m_secondHost->hasSession(), kWait);
        STEP_TRY("service back", m_secondHostToasts.has(QStringLiteral("Oturum olusturuldu!")), kWait);
        m_newPane = startPane(m_secondHost->code(), m_secondHost->password(), &m_newSink);
        STEP_VERIFY("service back", approveAndPick(m_secondHostWindow->view(), m_secondHost, 0, QStringLiteral("Screen")));
        STEP_TRY("service back", m_newPane->streaming() && m_secondHost->connected(), kWait);
        // The new session's frames arrive in its own sink, kept apart from the first session's
        // m_sink.
        STEP_TRY("service back", m_newSink.frameCount() > 10, kWait);
        // The session from before the fault has kept going all along.
        STEP_VERIFY("service back", sessionCarriesPictureAndInput());
        // The new pane is reset first, then the original one; cleanupTestCase finds both empty.
        m_newPane.reset();
        m_pane.reset();
    }
};

int main(int argc, char **argv)
{
    // runE2eTest gives the run its own home folders and the runner application before the slots
    // run.
    return runE2eTest<TestE2eServiceDown>(argc, argv);
}

#include "tst_e2e_service_down.moc"
