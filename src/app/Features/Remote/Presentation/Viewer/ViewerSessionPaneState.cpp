/*
 * Drives one remote viewing session for a pane. It checks the code and password with the signaling
 * service, fetches an RTC configuration, builds a peer connection, sends a connect request over a
 * signaling channel, answers the host's offer and exchanges ICE candidates. Once data channels
 * arrive, input from ViewerInputCapture goes out on the reliable and realtime channels (queued
 * until each opens), the clipboard channel is polled and mirrored, and the files channel carries
 * offers, decisions and transfers handled by RemoteFileTransfer. Every asynchronous completion is
 * tied to an attempt number that stopSession() bumps, so stale callbacks end quietly. dispose()
 * stops the timers and the session and is also run by the destructor, while settings records from
 * the page are reapplied as working copies for input, audio and keep-alive.
 */
#include "ViewerSessionPaneState.h"

#include "ViewerDesktopPlatform.h"

#include "Core/AppContext.h"
#include "Core/Diagnostics/ClientDiagnosticsReporter.h"
#include "Features/Remote/Data/InputEventMapper.h"
#include "Features/Remote/Data/RemoteSignalingChannel.h"
#include "Features/Remote/Data/RemoteSignalingService.h"
#include "Features/Remote/Data/SignalingMessageReader.h"
#include "Features/Remote/Presentation/Windows/ViewerDetachedSession.h"
#include "Features/Remote/Data/DataChannelMessages.h"
#include "Features/Remote/Data/FileTransfer.h"
#include "Shared/Widgets/ZunoToast.h"
#include "webrtc/DataChannel.h"
#include "webrtc/PeerConnection.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <algorithm>

// Logging category for the warning and debug lines below.
Q_LOGGING_CATEGORY(lcViewer, "zuno.remote.viewer")

namespace zuno {

namespace {

using Reader = SignalingMessageReader;

using Messages = DataChannelMessages;

// Fraction of a transfer that is done, clamped to 0..1. A zero or negative total gives 0, so an
// empty file never divides by zero. Example: 300 of 1200 gives 0.25, and 1500 of 1200 is clamped
// to 1.0.
double ratio(qint64 done, qint64 total)
{
    return total <= 0 ? 0.0 : std::clamp(double(done) / double(total), 0.0, 1.0);
}

// A channel counts as open only while the QPointer still holds it and its ready state is Open. A
// deleted channel reads as null, so it counts as closed.
bool isOpen(const QPointer<webrtc::DataChannel> &channel)
{
    return channel && channel->readyState() == webrtc::DataChannel::ReadyState::Open;
}

// The pane's controller for the view, on the window's command bus.
const AppContext::ControllerRegistration viewerPaneController(
    "viewerPane", [](AppContext &ctx, QObject *owner, const QVariantMap &args) -> QObject * {
        // Builds the inputs from the view's argument map and listens on the context's command bus.
        // It passes an empty platform, so the constructor creates the desktop platform, and the
        // owner becomes the Qt parent.
        return new ViewerSessionPaneState(ctx, ViewerSessionPaneInputs::fromArguments(args), &ctx.viewerCommandBus(),
                                          {}, owner);
    });

} // namespace

ViewerSessionPaneState::ViewerSessionPaneState(AppContext &context, ViewerSessionPaneInputs inputs,
                                               ViewerSessionCommandBus *bus,
                                               std::shared_ptr<ViewerSessionPlatform> platform, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_inputs(std::move(inputs))
    , m_platform(std::move(platform))
    , m_bus(bus)
    , m_resumeToken(m_inputs.resumeToken)
{
    // The signaling service is optional. Without it m_service stays null, and connectAttempt fails
    // each attempt at once.
    if (context.serviceLocator().isRegistered<RemoteSignalingService>())
        m_service = context.serviceLocator().get<RemoteSignalingService>();
    if (!m_platform) {
        // The guard lets the picker callback outlive the pane. If the pane is gone, the request is
        // answered with no file right away instead of touching freed state.
        QPointer<ViewerSessionPaneState> guard(this);
        m_platform = std::make_shared<ViewerDesktopPlatform>(
            context, [guard](std::function<void(std::optional<ViewerPickedFile>)> done) {
                if (!guard) {
                    done(std::nullopt);
                    return;
                }
                // The stored callback is answered later by answerFilePick with the user's choice,
                // or by dispose with no file. The view opens its picker on filePickRequested.
                guard->m_pendingPick = std::move(done);
                emit guard->filePickRequested();
            });
    }
    // Monotonic clock read by requestPasteFromPeerByShortcut to space out paste requests.
    m_monotonic.start();
    m_signaling = new RemoteSignalingChannel(context, this);
    // The capture's four sinks are: reliable messages, realtime messages, the copy-file shortcut,
    // and the paste shortcut, whose bool tells whether a request went out.
    m_input = new ViewerInputCapture(
        ViewerInputCapture::Sinks{
            [this](const QString &m) { sendReliableInput(m); },
            [this](const QString &m) { sendRealtimeInput(m); },
            [this]() { copyFileForRemotePaste(); },
            [this]() { return requestPasteFromPeerByShortcut(); },
        },
        this);
    // Recording consent gets its texts and prefixes first, then its hooks. The hooks report
    // whether the pane is shown, send a signal, return the stream to record, and return an empty
    // string when recording may start or the reason it may not (no validated session id, or not
    // streaming yet).
    m_recordingConsent = new RecordingConsent(
        {QStringLiteral("viewer"), QStringLiteral("Viewer tarafi kayit baslatmak istiyor."),
         QStringLiteral("Viewer kayit izni vermedi."), QStringLiteral("Kaydedilecek uzak goruntu akisi yok."),
         QStringLiteral("zuno-viewer-record-"), QStringLiteral("[Viewer] ")},
        {[this]() { return shown(); }, [this](const QJsonObject &message) { sendSignal(message); },
         [this]() { return m_remoteStream; },
         [this]() -> QString {
             if (!m_sessionId || !m_streaming)
                 return QStringLiteral("Kayit icin aktif baglanti gerekli.");
             return {};
         }},
        context.toast(), this);
    // The pending request is not a property of the pane; only the recording is.
    connect(m_recordingConsent, &RecordingConsent::recordingChanged, this,
            &ViewerSessionPaneState::recordingChanged);
    // The page's record may be null, in which case effectiveSettings falls back to the defaults.
    // Nothing is pushed to the host here because no channel exists yet; onReliableOpen sends the
    // cursor and settings once the reliable channel opens.
    m_settings = m_inputs.settings;
    m_defaults = ViewerSessionSettings::defaults();
    applySessionSettings(effectiveSettings(), false);
    // With a null bus the pane never receives tab or window commands.
    if (m_bus)
        connect(m_bus, &ViewerSessionCommandBus::commandSent, this, &ViewerSessionPaneState::handleExternalCommand);
}

ViewerSessionPaneState::~ViewerSessionPaneState()
{
    dispose();
}

// Inputs for a pane rebuilt from a detached window. silentReconnect is set, so the connect request
// asks to resume with the token instead of waiting for a fresh approval. No settings record is
// carried, so the defaults apply until one is set.
ViewerSessionPaneInputs ViewerSessionPaneInputs::fromDetachedSession(const ViewerDetachedSession &session)
{
    ViewerSessionPaneInputs inputs;
    inputs.id = session.id;
    inputs.code = session.code;
    inputs.password = session.password;
    inputs.silentReconnect = true;
    inputs.resumeToken = session.resumeToken;
    return inputs;
}

// Missing keys give empty strings and false. A settings value that is not a
// ViewerSessionSettingsPtr gives null, which means defaults.
ViewerSessionPaneInputs ViewerSessionPaneInputs::fromArguments(const QVariantMap &args)
{
    ViewerSessionPaneInputs inputs;
    inputs.id = args.value(QStringLiteral("id")).toString();
    inputs.code = args.value(QStringLiteral("code")).toString();
    inputs.password = args.value(QStringLiteral("password")).toString();
    inputs.silentReconnect = args.value(QStringLiteral("silentReconnect")).toBool();
    inputs.resumeToken = args.value(QStringLiteral("resumeToken")).toString();
    inputs.settings = ViewerSessionPaneState::settingsFromValue(args.value(QStringLiteral("settings")));
    return inputs;
}

ViewerSessionSettingsPtr ViewerSessionPaneState::settingsFromValue(const QVariant &settings)
{
    // Only a variant holding exactly a ViewerSessionSettingsPtr is accepted. Any other type,
    // including an invalid QVariant, returns null.
    if (settings.metaType() == QMetaType::fromType<ViewerSessionSettingsPtr>())
        return settings.value<ViewerSessionSettingsPtr>();
    return {};
}

void ViewerSessionPaneState::setSettingsValue(const QVariant &settings)
{
    setSettings(settingsFromValue(settings));
}

ViewerDetachedSession ViewerSessionPaneState::detachedSession() const
{
    // Carries the latest resume token. A connect-decision may have replaced the token the pane was
    // created with.
    return ViewerDetachedSession{m_inputs.id, m_inputs.code, m_inputs.password, m_resumeToken};
}

ViewerSessionSettingsPtr ViewerSessionPaneState::effectiveSettings() const
{
    return m_settings ? m_settings : m_defaults;
}

// --- small helpers -----------------------------------------------------------

void ViewerSessionPaneState::setStatus(const QString &text)
{
    m_statusText = text;
    emit stateChanged();
}

void ViewerSessionPaneState::toast(const QString &message, int type)
{
    m_context.toast().show(message, ToastType(type));
}

void ViewerSessionPaneState::report(const QString &level, const QString &message,
                                    const std::optional<QString> &stack)
{
    // The session id is sent as a null QVariant until validation has produced one.
    const QVariant sessionId = m_sessionId ? QVariant(*m_sessionId) : QVariant();
    m_context.diagnostics().report({{QStringLiteral("code"), m_inputs.code}, {QStringLiteral("sessionId"), sessionId}},
                                   level, message, stack);
}

void ViewerSessionPaneState::sendSignal(const QJsonObject &message)
{
    m_signaling->send(message);
}

// Ended or streaming panes never count as waiting, while a pane still connecting always does.
// Otherwise the lower-cased status text is matched against phrases of the waiting statuses; for
// example "Host onayi bekleniyor..." contains "onay", and "Baglanti hazirlaniyor..." contains
// "hazirlan".
bool ViewerSessionPaneState::isWaitingBeforeStream() const
{
    if (m_ended || m_streaming)
        return false;
    if (m_connecting)
        return true;
    const QString lower = m_statusText.toLower();
    for (const char *needle : {"onay", "host ekran secimi", "sinyal kanali", "dogrulan", "hazirlan"})
        if (lower.contains(QLatin1String(needle)))
            return true;
    return false;
}

// Only the first video track of the remote stream is exposed. The result is null when there is no
// stream or it has no video track.
QObject *ViewerSessionPaneState::remoteVideoTrackObject() const
{
    if (!m_remoteStream)
        return nullptr;
    const auto tracks = m_remoteStream->getVideoTracks();
    return tracks.isEmpty() ? nullptr : tracks.first().get();
}

int ViewerSessionPaneState::keepAliveIntervalMs() const
{
    return m_keepAlive ? m_keepAlive->interval() : 0;
}

// --- life cycle --------------------------------------------------------------

void ViewerSessionPaneState::start()
{
    // start works once. A second call, or a call after dispose, does nothing; reconnections call
    // connectAttempt directly.
    if (m_started || m_disposed)
        return;
    m_started = true;
    // The video item draws the track it is given; nothing to prepare first.
    connectAttempt();
}

void ViewerSessionPaneState::dispose()
{
    // Repeated calls return here, so the destructor's call after an explicit dispose is harmless.
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_bannerTimer)
        m_bannerTimer->stop();
    // The bus is disconnected before anything is torn down, so a command arriving during teardown
    // is not handled.
    if (m_bus)
        disconnect(m_bus, nullptr, this, nullptr);
    m_input->cancelFlushTimer();
    if (m_clipboardPoll)
        m_clipboardPoll->stop();
    if (m_keepAlive)
        m_keepAlive->stop();
    // std::exchange empties the member before the call, so the pick can be answered only once even
    // if the callback re-enters the pane.
    if (m_pendingPick)
        std::exchange(m_pendingPick, {})(std::nullopt);
    stopSession();
}

void ViewerSessionPaneState::setSettings(ViewerSessionSettingsPtr settings)
{
    // Compares the effective pointers. Setting the same record again, or setting null while the
    // defaults already apply, changes nothing and pushes nothing to the host.
    const ViewerSessionSettingsPtr before = effectiveSettings();
    m_settings = std::move(settings);
    const ViewerSessionSettingsPtr after = effectiveSettings();
    if (before == after)
        return;
    applySessionSettings(after, true);
}

void ViewerSessionPaneState::applySessionSettings(const ViewerSessionSettingsPtr &settings, bool pushHostCursorCommand)
{
    // Working copies come first because the input capture, audio state and keep-alive timer all
    // read m_work.
    m_effective = settings;
    m_work = ViewerSessionWorkingCopies::from(*settings);
    m_input->setSettings(m_work);
    applyAudioState();
    restartKeepAliveTimer();
    emit settingsApplied();
    // Only the constructor passes false. When the reliable channel is not open yet, both messages
    // wait in the bounded queue.
    if (pushHostCursorCommand) {
        sendHostCursorVisibilityCommand();
        sendRuntimeSessionSettingsCommand();
    }
}

void ViewerSessionPaneState::applyAudioState()
{
    // Audio is toggled on the displayed stream or, failing that, on the stream held back until the
    // offer is applied.
    const webrtc::MediaStreamPtr stream = m_remoteStream ? m_remoteStream : m_pendingStream;
    if (!stream)
        return;
    for (const auto &track : stream->getAudioTracks())
        track->setEnabled(m_work.audioEnabled);
}

void ViewerSessionPaneState::restartKeepAliveTimer()
{
    // The timer is rebuilt on every call so a changed interval takes effect. A keepAliveSeconds of
    // zero or less turns keep-alive off; for example, 15 seconds gives a 15000 ms interval.
    if (m_keepAlive) {
        m_keepAlive->stop();
        m_keepAlive->deleteLater();
        m_keepAlive = nullptr;
    }
    if (m_work.keepAliveSeconds <= 0 || m_disposed)
        return;
    m_keepAlive = new QTimer(this);
    m_keepAlive->setInterval(m_work.keepAliveSeconds * 1000);
    connect(m_keepAlive, &QTimer::timeout, this, [this]() {
        // The ping goes through the reliable path. While that channel is closed, ticks land in the
        // bounded queue and are sent on the next flush.
        sendReliableInput(QStringLiteral("{\"type\":\"session-keepalive\",\"ts\":%1}")
                              .arg(QDateTime::currentMSecsSinceEpoch()));
    });
    m_keepAlive->start();
}

void ViewerSessionPaneState::sendHostCursorVisibilityCommand()
{
    // The mapper takes whether the host cursor should be visible, which is the inverse of the hide
    // setting.
    sendReliableInput(InputEventMapper::cursorVisibility(!m_work.hideHostCursor));
}

void ViewerSessionPaneState::sendRuntimeSessionSettingsCommand()
{
    sendReliableInput(effectiveSettings()->toSessionSettingsMessage());
}

// --- input queues -------------------------------------------------------------

namespace {
// Drops the oldest entries so a queue never grows past kInputQueueLimit. With a limit of 3 and a
// full queue [a,b,c], pushing d leaves [b,c,d].
void enqueueBounded(std::deque<QString> &queue, const QString &text)
{
    while (queue.size() >= size_t(ViewerSessionPaneState::kInputQueueLimit))
        queue.pop_front();
    queue.push_back(text);
}
} // namespace

void ViewerSessionPaneState::sendReliableInput(const QString &text)
{
    // Sends directly while the channel is open; otherwise the message waits in the reliable queue
    // for flushPendingInput.
    if (isOpen(m_reliable))
        m_reliable->send(text);
    else
        enqueueBounded(m_reliableQueue, text);
}

void ViewerSessionPaneState::sendRealtimeInput(const QString &text)
{
    if (isOpen(m_realtime))
        m_realtime->send(text);
    else
        enqueueBounded(m_realtimeQueue, text);
}

void ViewerSessionPaneState::flushPendingInput()
{
    // Drains in arrival order while the channel stays open. If it closes mid-drain, the rest stays
    // queued.
    while (isOpen(m_reliable) && !m_reliableQueue.empty()) {
        const QString text = m_reliableQueue.front();
        m_reliableQueue.pop_front();
        m_reliable->send(text);
    }
}

void ViewerSessionPaneState::flushPendingRealtimeInput()
{
    // The realtime queue is flushed only when the realtime channel itself opens, independently of
    // the reliable one.
    while (isOpen(m_realtime) && !m_realtimeQueue.empty()) {
        const QString text = m_realtimeQueue.front();
        m_realtimeQueue.pop_front();
        m_realtime->send(text);
    }
}

// --- video area ---------------------------------------------------------------

void ViewerSessionPaneState::setVideoGeometry(double viewWidth, double viewHeight, int videoWidth, int videoHeight)
{
    // The capture maps pointer positions from the view's size to the video's pixel size.
    m_input->setViewSize(QSizeF(viewWidth, viewHeight));
    m_input->setVideoSize(QSize(videoWidth, videoHeight));
}

void ViewerSessionPaneState::pointerMoved(double dx, double dy, double x, double y)
{
    m_input->handlePointerMove(QPointF(dx, dy), QPointF(x, y));
}

void ViewerSessionPaneState::pointerPressed(double x, double y, int buttons)
{
    m_input->handlePointerDown(QPointF(x, y), Qt::MouseButtons(buttons));
}

void ViewerSessionPaneState::pointerReleased(double x, double y, int buttons)
{
    m_input->handlePointerUp(QPointF(x, y), Qt::MouseButtons(buttons));
}

void ViewerSessionPaneState::wheelTurned(int angleDx, int angleDy, int pixelDx, int pixelDy)
{
    // Qt's angle and pixel deltas are combined into one wheel delta by the capture helper before
    // handling.
    m_input->handleWheel(ViewerInputCapture::wheelDeltaFromQt(QPoint(angleDx, angleDy), QPoint(pixelDx, pixelDy)));
}

bool ViewerSessionPaneState::keyEvent(int qtKey, int modifiers, const QString &text, quint32 nativeVirtualKey,
                                      bool press, bool autoRepeat)
{
    // Returns whatever the capture reports for this key event.
    return m_input->handleKey(ViewerKeyboardKeys::fromQt(qtKey, Qt::KeyboardModifiers(modifiers), text,
                                                         nativeVirtualKey, press, autoRepeat));
}

// --- connection attempt -------------------------------------------------------

void ViewerSessionPaneState::connectAttempt()
{
    // Each attempt gets a new number. Every callback checks current(attempt) and drops its result
    // once a newer attempt or a stop has bumped m_attempt.
    const quint64 attempt = ++m_attempt;
    m_connecting = true;
    setStatus(QStringLiteral("Dogrulan\u0131yor..."));
    // Reliable input queued during an earlier attempt is dropped before the new one starts.
    m_reliableQueue.clear();
    if (!m_service) {
        failAttempt(attempt, QStringLiteral("remote session service unavailable"));
        return;
    }
    // Three asynchronous steps are chained: validate the code and password, fetch the RTC
    // configuration, then open the signaling channel. Any failure along the way goes to
    // failAttempt.
    m_service->validateSession(
        m_inputs.code, m_inputs.password, this,
        [this, attempt](const RemoteSignalingResult<ValidateSessionResult> &result) {
            if (!current(attempt))
                return;
            if (!result.ok()) {
                failAttempt(attempt, result.error->toString());
                return;
            }
            // A wrong code or password ends the pane without stopSession or auto-reconnect.
            // m_ended keeps isWaitingBeforeStream false from here on.
            if (!result.value->valid()) {
                m_connecting = false;
                m_ended = true;
                setStatus(QStringLiteral("Kod veya sifre hatali!"));
                toast(QStringLiteral("Kod veya sifre hatali!"), int(ToastType::Error));
                return;
            }
            m_sessionId = result.value->sessionId();
            setStatus(QStringLiteral("Baglanti hazirlaniyor..."));
            m_service->fetchRtcConfiguration(this, [this, attempt](const RemoteSignalingResult<QJsonObject> &config) {
                if (!current(attempt))
                    return;
                if (!config.ok()) {
                    failAttempt(attempt, config.error->toString());
                    return;
                }
                // The ICE bookkeeping is reset after the new peer connection exists, so candidates
                // from an earlier attempt never count as applied or pending.
                createPeerConnection(*config.value);
                m_remoteDescriptionSet = false;
                m_appliedIceKeys.clear();
                m_pendingIce.clear();
                m_pendingIceKeys.clear();
                setStatus(QStringLiteral("Sinyal kanali aciliyor..."));
                m_signaling->connect(
                    *m_sessionId, QStringLiteral("viewer"), [this](const QJsonObject &m) { onSignal(m); },
                    [this](const QString &error) {
                        report(QStringLiteral("warning"),
                               RemoteSignalingChannel::streamErrorReportMessage(QStringLiteral("viewer"), error));
                    },
                    [this, attempt](const std::optional<QString> &error) {
                        if (!current(attempt))
                            return;
                        if (error) {
                            failAttempt(attempt, *error);
                            return;
                        }
                        // The silent flag is read when the request goes out and remembered, so the
                        // status shown after approval matches the kind of request that was sent.
                        const bool silent = silentReconnect();
                        m_lastRequestSilent = silent;
                        QJsonObject request{{QStringLiteral("type"), QStringLiteral("connect-request")},
                                            {QStringLiteral("code"), m_inputs.code}};
                        // A silent request carries the resume token only when one is known.
                        if (silent) {
                            request.insert(QStringLiteral("silentReconnect"), true);
                            if (!m_resumeToken.isEmpty())
                                request.insert(QStringLiteral("resumeToken"), m_resumeToken);
                        }
                        sendSignal(request);
                        // Connecting ends once the request is sent. From then on, the waiting
                        // state rests on the status text.
                        m_connecting = false;
                        setStatus(silent ? QStringLiteral("Baglanti devam ettiriliyor...")
                                         : QStringLiteral("Host onayi bekleniyor..."));
                    });
            });
        });
}

// Logs and reports the error, then stops the session. The ended status and the toast come only
// after the signaling socket has closed, and only if the pane is still shown.
void ViewerSessionPaneState::failAttempt(quint64 attempt, const QString &error)
{
    Q_UNUSED(attempt);
    qCWarning(lcViewer).noquote() << "[Viewer] connection attempt failed:" << error;
    report(QStringLiteral("error"), QStringLiteral("Viewer baglanti hatasi: ") + error);
    stopSession([this, error]() {
        if (!shown())
            return;
        m_connecting = false;
        m_ended = true;
        setStatus(QStringLiteral("Baglanamadi: ") + error);
        toast(QStringLiteral("Baglanti hatasi!"), int(ToastType::Error));
    });
}

void ViewerSessionPaneState::createPeerConnection(const QJsonObject &rtcConfig)
{
    // Keys in m_rtcOverrides replace same-named keys of the fetched configuration; all other keys
    // stay as fetched.
    QVariantMap config = rtcConfig.toVariantMap();
    for (auto it = m_rtcOverrides.cbegin(); it != m_rtcOverrides.cend(); ++it)
        config.insert(it.key(), it.value());
    auto *pc = new webrtc::PeerConnection(config, this);
    m_pc = pc;
    connect(pc, &webrtc::PeerConnection::iceCandidate, this, [this](const webrtc::IceCandidate &c) {
        // Empty candidates are not sent, and neither is anything gathered before a session id
        // exists.
        if (c.candidate.isEmpty() || !m_sessionId)
            return;
        // An empty sdpMid is sent as absent rather than as an empty string.
        const SignalingIceCandidate candidate(c.candidate, c.sdpMid.isEmpty() ? std::nullopt : std::optional(c.sdpMid),
                                              c.sdpMLineIndex);
        sendSignal(candidate.toIceMessage(false));
    });
    connect(pc, &webrtc::PeerConnection::iceConnectionStateChanged, this,
            &ViewerSessionPaneState::onIceConnectionState);
    connect(pc, &webrtc::PeerConnection::dataChannel, this, &ViewerSessionPaneState::onDataChannel);
    // Only the first stream of a track event is used. A track event with no streams is ignored.
    connect(pc, &webrtc::PeerConnection::track, this, [this](const webrtc::TrackEvent &event) {
        if (!event.streams.isEmpty())
            onTrack(event.streams.first());
    });
}

// --- signaling ----------------------------------------------------------------

void ViewerSessionPaneState::onSignal(const QJsonObject &message)
{
    // Signals are dropped after dispose and whenever no peer connection exists.
    if (!shown() || !m_pc)
        return;
    const QString type = Reader::type(message);
    qCDebug(lcViewer).noquote() << "[Viewer] onSignal: type=" << type;
    if (type == QLatin1String("offer")) {
        // A missing SDP becomes an empty string; applyOfferFlow still checks approval before using
        // it.
        applyOfferFlow(Reader::sdp(message).value_or(QString()));
    } else if (type == QLatin1String("connect-decision")) {
        // On approval, a new resume token from the host replaces the stored one, so a later detach
        // or silent reconnect resumes with it.
        if (Reader::isApproved(message)) {
            m_approved = true;
            if (const auto token = Reader::resumeToken(message))
                m_resumeToken = *token;
            setStatus(m_lastRequestSilent ? QStringLiteral("Mevcut oturum geri aliniyor...")
                          : QStringLiteral("Onaylandi. Host ekran secimi yapiyor..."));
            // Polling starts at approval, but each tick sends nothing until the clipboard channel
            // is open. A second start call does nothing.
            startClipboardMonitor();
        } else {
            const QString reason =
                Reader::textOr(message, QStringLiteral("reason"), QStringLiteral("Baglanti host tarafindan reddedildi."));
            m_ended = true;
            setStatus(reason);
            stopSession();
            toast(reason, int(ToastType::Warning));
        }
    } else if (type == QLatin1String("share-state")) {
        const QString state = Reader::text(message, QStringLiteral("state")).value_or(QString());
        // Only failed or rejected share states end the session; every other state is ignored.
        if (state != QLatin1String("failed") && state != QLatin1String("rejected"))
            return;
        const QString reason = Reader::textOr(message, QStringLiteral("reason"), QStringLiteral("Paylasim baslatilmadi."));
        m_ended = true;
        setStatus(reason);
        stopSession();
        toast(reason, int(ToastType::Warning));
    } else if (type == QLatin1String("record-request")) {
        m_recordingConsent->handleRequest(message);
    } else if (type == QLatin1String("record-decision")) {
        m_recordingConsent->handleDecision(message);
    } else if (type == QLatin1String("record-state")) {
        const QString by = Reader::textOr(message, QStringLiteral("by"), QStringLiteral("host"));
        const QString state = Reader::text(message, QStringLiteral("state")).value_or(QString());
        if (state == QLatin1String("started"))
            toast(by + QStringLiteral(" tarafi kaydi baslatti."), int(ToastType::Info));
        else if (state == QLatin1String("stopped"))
            toast(by + QStringLiteral(" tarafi kaydi durdurdu."), int(ToastType::Info));
    } else if (type == QLatin1String("peer-disconnected")) {
        // Only the host leaving ends the session; other roles leaving are ignored.
        if (Reader::text(message, QStringLiteral("role")).value_or(QString()) != QLatin1String("host"))
            return;
        m_ended = true;
        setStatus(QStringLiteral("Host baglantiyi kapatti."));
        stopSession();
        toast(QStringLiteral("Host baglantidan ayrildi."), int(ToastType::Warning));
    } else if (type == QLatin1String("snapshot")) {
        // A snapshot replays the offer and its candidates; without an offer, the candidates are
        // skipped too. Until the remote description is set, the replayed candidates go to the
        // pending list.
        const auto offer = Reader::snapshotOffer(message);
        if (!offer)
            return;
        applyOfferFlow(*offer);
        for (const SignalingIceCandidate &candidate : Reader::snapshotCandidates(message))
            applyIce(candidate);
    } else if (type == QLatin1String("ice")) {
        // The reader decides whether this ICE message is meant for the viewer.
        if (!Reader::viewerAcceptsIce(message))
            return;
        if (const auto candidate = Reader::iceCandidate(message))
            applyIce(*candidate);
    }
}

void ViewerSessionPaneState::applyOfferFlow(const QString &sdp)
{
    // At most one offer is applied per peer connection: once one is set or in flight, later offers
    // are ignored. An offer that arrives before approval is not kept, only reflected in the
    // status.
    if (!m_pc || !shown() || m_remoteDescriptionSet || m_offerInFlight)
        return;
    if (!m_approved) {
        setStatus(QStringLiteral("Onay bekleniyor..."));
        return;
    }
    // The QPointer and the comparison with m_pc turn every callback below into a no-op once
    // stopSession has replaced or deleted the connection.
    QPointer<webrtc::PeerConnection> pc(m_pc);
    m_offerInFlight = true;
    pc->setRemoteDescription({QStringLiteral("offer"), sdp}, [this, pc](const QString &error) {
        if (!pc || pc != m_pc)
            return;
        // The in-flight flag is cleared before the shown check. On an error m_remoteDescriptionSet
        // stays false, so a later offer can still be tried.
        m_offerInFlight = false;
        if (!shown())
            return;
        if (!error.isEmpty()) {
            qCWarning(lcViewer).noquote() << "[Viewer] offer not applied:" << error;
            return;
        }
        m_remoteDescriptionSet = true;
        // Candidates buffered before the remote description are added now, skipping keys already
        // applied and recording each key added.
        for (const SignalingIceCandidate &c : std::as_const(m_pendingIce)) {
            if (m_appliedIceKeys.contains(c.key()))
                continue;
            pc->addIceCandidate({c.candidate(), c.sdpMid().value_or(QString()), c.sdpMLineIndex()});
            m_appliedIceKeys.insert(c.key());
        }
        m_pendingIce.clear();
        m_pendingIceKeys.clear();
        // A stream that arrived before the remote description is attached only now.
        if (m_pendingStream) {
            const webrtc::MediaStreamPtr stream = std::exchange(m_pendingStream, nullptr);
            attachStream(stream);
        }
        // The answer is created, set as the local description, and only then sent to the host over
        // signaling.
        pc->createAnswer([this, pc](const webrtc::SessionDescription &answer, const QString &error) {
            if (!pc || pc != m_pc || !shown())
                return;
            if (!error.isEmpty()) {
                qCWarning(lcViewer).noquote() << "[Viewer] answer failed:" << error;
                return;
            }
            pc->setLocalDescription(answer, [this, pc, answer](const QString &error) {
                if (!pc || pc != m_pc || !shown())
                    return;
                if (!error.isEmpty()) {
                    qCWarning(lcViewer).noquote() << "[Viewer] local description failed:" << error;
                    return;
                }
                sendSignal({{QStringLiteral("type"), QStringLiteral("answer")}, {QStringLiteral("sdp"), answer.sdp}});
                setStatus(QStringLiteral("ICE baglantisi bekleniyor..."));
            });
        });
    });
}

void ViewerSessionPaneState::applyIce(const SignalingIceCandidate &candidate)
{
    if (!m_pc || !shown())
        return;
    // Duplicates are filtered by key, first against the applied set and then against the pending
    // set, so a snapshot that repeats candidates adds each one only once.
    const QString key = candidate.key();
    if (m_appliedIceKeys.contains(key))
        return;
    if (m_remoteDescriptionSet) {
        m_pc->addIceCandidate({candidate.candidate(), candidate.sdpMid().value_or(QString()), candidate.sdpMLineIndex()});
        m_appliedIceKeys.insert(key);
        return;
    }
    if (m_pendingIceKeys.contains(key))
        return;
    m_pendingIceKeys.insert(key);
    m_pendingIce.append(candidate);
}

void ViewerSessionPaneState::onTrack(const webrtc::MediaStreamPtr &stream)
{
    // Streams that arrive before the remote description are held back; only the most recent one is
    // kept.
    if (m_remoteDescriptionSet) {
        attachStream(stream);
        return;
    }
    m_pendingStream = stream;
}

void ViewerSessionPaneState::attachStream(const webrtc::MediaStreamPtr &stream)
{
    // remoteStreamChanged is emitted only for a different stream, but the audio state is reapplied
    // every time.
    if (m_remoteStream != stream) {
        m_remoteStream = stream;
        emit remoteStreamChanged();
    }
    applyAudioState();
    // After dispose the stream is still stored, but the pane does not mark itself streaming or
    // start the clipboard monitor.
    if (!shown())
        return;
    m_streaming = true;
    setStatus(QStringLiteral("Ekran goruntuleniyor."));
    startClipboardMonitor();
}

// --- data channels ------------------------------------------------------------

void ViewerSessionPaneState::onDataChannel(webrtc::DataChannel *channel)
{
    const QString label = channel->label();
    // Channels are told apart by label, and the legacy input label is treated as reliable; unknown
    // labels are ignored. Each handler checks that its channel is still the current one, because
    // stopSession clears these pointers and a later attempt brings new channels.
    if (label == Messages::inputReliable() || label == Messages::legacyInput()) {
        m_reliable = channel;
        connect(channel, &webrtc::DataChannel::opened, this, [this, channel]() {
            // Opening the reliable channel pushes the cursor visibility and settings, then flushes
            // the queued input.
            if (channel == m_reliable && shown())
                onReliableOpen();
        });
    } else if (label == Messages::inputRealtime()) {
        m_realtime = channel;
        connect(channel, &webrtc::DataChannel::opened, this, [this, channel]() {
            if (channel == m_realtime)
                flushPendingRealtimeInput();
        });
    } else if (label == Messages::files()) {
        m_files = channel;
        // Each new files channel gets a fresh transfer engine, and the old one is deleted
        // immediately. Progress shows a banner that does not auto-hide; an error shows a toast
        // plus an auto-hiding error banner.
        delete m_fileTransfer;
        m_fileTransfer = new RemoteFileTransfer(
            [this](const QString &id, const QString &name, const QByteArray &bytes) { onFileReceived(id, name, bytes); },
            [this](const QString &, const QString &name, qint64 received, qint64 total) {
                if (shown())
                    showTransferBanner(QStringLiteral("Aliniyor: ") + name, false, false, ratio(received, total));
            },
            [this](const QString &message) {
                if (!shown())
                    return;
                toast(message, int(ToastType::Warning));
                showTransferBanner(message, true, true);
            },
            this);
        connect(channel, &webrtc::DataChannel::messageReceived, this, [this, channel](const QString &text) {
            if (channel == m_files)
                onFilesMessage(text);
        });
        // Binary frames are converted to text and follow the same route as text messages.
        connect(channel, &webrtc::DataChannel::binaryMessageReceived, this, [this, channel](const QByteArray &data) {
            if (channel == m_files)
                onFilesMessage(Messages::textOfBinary(data));
        });
    } else if (label == Messages::clipboard()) {
        m_clipboard = channel;
        connect(channel, &webrtc::DataChannel::messageReceived, this, [this, channel](const QString &text) {
            if (channel == m_clipboard)
                onClipboardMessage(text);
        });
        connect(channel, &webrtc::DataChannel::binaryMessageReceived, this, [this, channel](const QByteArray &data) {
            if (channel == m_clipboard)
                onClipboardMessage(Messages::textOfBinary(data));
        });
    }
}

void ViewerSessionPaneState::onReliableOpen()
{
    // The host learns the cursor and settings before any queued input.
    sendHostCursorVisibilityCommand();
    sendRuntimeSessionSettingsCommand();
    // Keep-alive restarts when the channel opens, so its first ping comes one full interval later.
    restartKeepAliveTimer();
    flushPendingInput();
}

// --- ICE state and reconnection --------------------------------------------------

void ViewerSessionPaneState::onIceConnectionState(webrtc::IceConnectionState state)
{
    if (!shown())
        return;
    using S = webrtc::IceConnectionState;
    switch (state) {
    // Connected or Completed ends a pending reconnect and shows a success toast each time the
    // state is reached.
    case S::Connected:
    case S::Completed:
        m_reconnecting = false;
        setStatus(QStringLiteral("Ekran goruntuleniyor."));
        toast(m_inputs.code + QStringLiteral(" baglandi!"), int(ToastType::Success));
        break;
    // Failed and Disconnected both report to the user and then try an automatic reconnect.
    case S::Failed:
        report(QStringLiteral("error"), QStringLiteral("WebRTC ICE failed (viewer)"));
        setStatus(QStringLiteral("Baglanti basarisiz!"));
        toast(QStringLiteral("Baglanti kurulamadi!"), int(ToastType::Error));
        attemptAutoReconnect();
        break;
    case S::Disconnected:
        setStatus(QStringLiteral("Baglanti kesildi."));
        toast(QStringLiteral("Baglanti kesildi."), int(ToastType::Warning));
        attemptAutoReconnect();
        break;
    default:
        break;
    }
}

void ViewerSessionPaneState::attemptAutoReconnect()
{
    // Reconnects only when the setting allows it, none is pending yet, and the pane is shown.
    // m_ended is cleared so the pane counts as waiting again instead of ended.
    if (!m_work.autoReconnect || m_reconnecting || !shown())
        return;
    m_reconnecting = true;
    m_ended = false;
    setStatus(QStringLiteral("Baglanti yeniden kuruluyor..."));
    // After kReconnectDelayMs, the current session is stopped, and a fresh attempt starts only
    // once the signaling socket has closed. m_reconnecting stays true until Connected or
    // Completed, so further failures during the new attempt schedule no other reconnect.
    QTimer::singleShot(kReconnectDelayMs, this, [this]() {
        if (!shown()) {
            m_reconnecting = false;
            return;
        }
        stopSession([this]() {
            if (!shown()) {
                m_reconnecting = false;
                return;
            }
            connectAttempt();
        });
    });
}

void ViewerSessionPaneState::stopSession(std::function<void()> done)
{
    ++m_attempt; // completions of an attempt in flight end quietly
    // A stop of the session ends the recording without telling the host.
    m_recordingConsent->stop(RecordingConsent::StopNotice::Silent);
    // A pending recording request is dropped along with the recording.
    m_recordingConsent->cancelRequest();

    QPointer<ViewerSessionPaneState> guard(this);
    // Shared state lets the close callback fire either inside dispose() itself or later; done then
    // runs from whichever point comes last.
    struct SignalingClose {
        bool gone = false;
        std::function<void()> then;
    };
    auto closing = std::make_shared<SignalingClose>();
    m_signaling->dispose([closing]() {
        closing->gone = true;
        if (closing->then)
            std::exchange(closing->then, {})();
    });

    m_reliableQueue.clear();
    m_realtimeQueue.clear();
    m_input->forgetMoves();
    // The reliable, realtime and files channels are closed and forgotten; the clipboard channel is
    // handled further down.
    for (QPointer<webrtc::DataChannel> *channel : {&m_reliable, &m_realtime, &m_files}) {
        if (*channel)
            (*channel)->close();
        *channel = nullptr;
    }
    // Offers waiting for the host's answer end without one.
    const auto offers = std::exchange(m_pendingOutgoingOffers, {});
    // Each waiter receives nullopt, which sendFileBytesToPeer treats as "no answer" and simply
    // finishes.
    for (const auto &waiter : offers)
        waiter(std::nullopt);
    // Save folders for incoming files, the copied file and the host's clipboard file are all
    // forgotten with the session.
    m_incomingSaveTargets.clear();
    m_copiedFileBytes.reset();
    m_copiedFileName.clear();
    m_copiedFileSize = 0;
    m_hostClipboardFileName.reset();
    m_hostClipboardFileSize = 0;
    if (m_clipboard)
        m_clipboard->close();
    m_clipboard = nullptr;
    if (m_clipboardPoll) {
        m_clipboardPoll->stop();
        m_clipboardPoll->deleteLater();
        m_clipboardPoll = nullptr;
    }
    if (m_keepAlive) {
        m_keepAlive->stop();
        m_keepAlive->deleteLater();
        m_keepAlive = nullptr;
    }
    if (m_fileTransfer) {
        m_fileTransfer->deleteLater();
        m_fileTransfer = nullptr;
    }
    clearBanner();
    // The peer connection is disconnected before close, so its last state changes never reach
    // onIceConnectionState. It is deleted later, not in place.
    if (m_pc) {
        webrtc::PeerConnection *pc = std::exchange(m_pc, nullptr);
        disconnect(pc, nullptr, this, nullptr);
        pc->close();
        pc->deleteLater();
    }
    m_offerInFlight = false;
    // remoteStreamChanged is emitted only when a stream was actually shown.
    const bool hadStream = m_remoteStream != nullptr;
    m_pendingStream.reset();
    m_remoteStream.reset();
    if (hadStream)
        emit remoteStreamChanged();

    if (!done)
        return;
    // If the socket closed synchronously, done runs now. Otherwise it is stored, and skipped if
    // the pane has been destroyed in the meantime.
    if (closing->gone) {
        done();
        return;
    }
    // The caller goes on once the socket is gone.
    closing->then = [guard, done]() {
        if (guard)
            done();
    };
}

// --- external commands ----------------------------------------------------------

void ViewerSessionPaneState::handleExternalCommand(const ViewerSessionCommandEvent &event)
{
    // Commands for other sessions' ids, or for a disposed pane, are ignored.
    if (!shown() || event.id != m_inputs.id)
        return;
    switch (event.command) {
    case ViewerSessionCommand::toggleRecord:
        m_recordingConsent->toggle();
        break;
    case ViewerSessionCommand::sendFile:
        // A send-file command is ignored while a pick or send is still in progress.
        if (!m_filePickBusy)
            pickAndSendFile();
        break;
    }
}

// --- clipboard ------------------------------------------------------------------

void ViewerSessionPaneState::startClipboardMonitor()
{
    // One poll timer per session. It lives until stopSession deletes it, and none is created after
    // dispose.
    if (m_clipboardPoll || m_disposed)
        return;
    m_clipboardPoll = new QTimer(this);
    m_clipboardPoll->setInterval(kClipboardPollMs);
    connect(m_clipboardPoll, &QTimer::timeout, this, &ViewerSessionPaneState::syncClipboardIfNeeded);
    m_clipboardPoll->start();
}

void ViewerSessionPaneState::syncClipboardIfNeeded()
{
    // Sends only when the sync mode lets the viewer send and the clipboard channel is open.
    if (!viewerSendsClipboard(m_work.clipboardSyncMode) || !isOpen(m_clipboard))
        return;
    const QString text = m_platform->clipboardText().value_or(QString()).trimmed();
    // Text is trimmed, and empty text, the last text sent and the last text received are skipped.
    // So each change is sent once, and text that came from the host is not echoed back; for
    // example, after the host sends "abc", the next tick reads "abc" and sends nothing.
    if (text.isEmpty() || text == m_lastClipboardSent || text == m_lastClipboardReceived)
        return;
    m_lastClipboardSent = text;
    m_clipboard->send(Messages::encode(Messages::clipboardSync(text)));
}

void ViewerSessionPaneState::onClipboardMessage(const QString &text)
{
    // Messages without clipboard text, a repeat of the last received text, or a mode that does not
    // apply host text are all ignored.
    const QString received = Messages::clipboardText(text).value_or(QString());
    if (received.isEmpty() || received == m_lastClipboardReceived
        || !viewerAppliesHostClipboard(m_work.clipboardSyncMode))
        return;
    m_lastClipboardReceived = received;
    m_lastClipboardSent = received; // so that the next tick does not echo it
    m_platform->setClipboardText(received);
}

// --- files ------------------------------------------------------------------------

bool ViewerSessionPaneState::filesChannelOpen() const
{
    return isOpen(m_files);
}

void ViewerSessionPaneState::answerFilePick(const QUrl &file)
{
    // Takes the pending callback. A call with nothing pending does nothing, and an empty URL
    // answers with no file.
    auto done = std::exchange(m_pendingPick, {});
    if (!done)
        return;
    if (file.isEmpty()) {
        done(std::nullopt);
        return;
    }
    // Non-local URLs are handed to QFile as their string form.
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    // A picked file may be hundreds of MiB: it is read on a pool thread and the
    // answer comes back on the UI thread (the callbacks check that the pane
    // still exists).
    QThreadPool::globalInstance()->start([path, done = std::move(done)]() mutable {
        auto picked = std::make_shared<ViewerPickedFile>();
        picked->name = QFileInfo(path).fileName();
        QFile f(path);
        // When the file cannot be opened, bytes stays unset, which the callers report as an
        // unreadable file.
        if (f.open(QIODevice::ReadOnly))
            picked->bytes = f.readAll();
        // The result is posted to the application object, so done runs on the UI thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [picked, done = std::move(done)]() { done(*picked); },
            Qt::QueuedConnection);
    });
}

void ViewerSessionPaneState::pickAndSendFile()
{
    if (!filesChannelOpen()) {
        toast(QStringLiteral("Dosya kanali hazir degil."), int(ToastType::Warning));
        return;
    }
    // The busy flag stays set until finish runs, on every path: cancel, unreadable file, limit,
    // refusal, or the end of the transfer.
    m_filePickBusy = true;
    emit filePickBusyChanged();
    QPointer<ViewerSessionPaneState> guard(this);
    auto finish = [guard]() {
        if (!guard)
            return;
        guard->m_filePickBusy = false;
        emit guard->filePickBusyChanged();
    };
    m_platform->pickFile([guard, finish](std::optional<ViewerPickedFile> file) {
        if (!guard)
            return;
        if (!file) {
            finish();
            return;
        }
        // A picked file without bytes could not be read.
        if (!file->bytes) {
            guard->toast(QStringLiteral("Dosya okunamadi."), int(ToastType::Error));
            finish();
            return;
        }
        guard->sendFileBytesToPeer(*file->bytes, file->name, finish);
    });
}

void ViewerSessionPaneState::sendFileBytesToPeer(const QByteArray &bytes, const QString &name,
                                                 std::function<void()> finished)
{
    auto finish = [finished]() {
        if (finished)
            finished();
    };
    // Compared against maxFileBytes first, while the toast shows the configured megabyte limit.
    if (bytes.size() > m_work.maxFileBytes) {
        toast(QStringLiteral("Dosya limiti asildi (%1 MB).").arg(m_work.maxFileSizeMb), int(ToastType::Warning));
        finish();
        return;
    }
    if (!filesChannelOpen()) {
        toast(QStringLiteral("Dosya kanali hazir degil."), int(ToastType::Warning));
        finish();
        return;
    }
    // One transfer id ties together the offer, the host's decision and the transfer itself.
    const QString transferId = RemoteFileTransfer::newTransferId();
    QPointer<ViewerSessionPaneState> guard(this);
    requestPeerFileAcceptance(name, bytes.size(), transferId,
                              [guard, bytes, name, transferId, finish](std::optional<bool> accepted) {
        // No answer (nullopt from stopSession) or a pane that is gone just finishes. A false
        // answer, which a timeout also gives, means declined.
        if (!guard || !guard->shown() || !accepted) {
            finish();
            return;
        }
        ViewerSessionPaneState *self = guard;
        if (!*accepted) {
            self->toast(QStringLiteral("Karsi taraf dosya transferini reddetti."), int(ToastType::Warning));
            self->showTransferBanner(QStringLiteral("Transfer reddedildi: ") + name, true, true);
            finish();
            return;
        }
        self->showTransferBanner(QStringLiteral("Gonderiliyor: ") + name, false, false, 0.0);
        // The banner updates with each progress callback. An empty error in the completion means
        // success, and finish runs whether or not the pane is still shown.
        RemoteFileTransfer::sendFile(
            bytes, self->m_files, name,
            [guard, name](qint64 sent, qint64 total) {
                if (guard && guard->shown())
                    guard->showTransferBanner(QStringLiteral("Gonderiliyor: ") + name, false, false, ratio(sent, total));
            },
            transferId,
            [guard, name, finish](const QString &error) {
                if (guard && guard->shown()) {
                    if (error.isEmpty()) {
                        guard->showTransferBanner(QStringLiteral("Transfer tamamlandi: ") + name, true, false, 1.0);
                        guard->toast(QStringLiteral("Gonderildi: ") + name, int(ToastType::Success));
                    } else {
                        guard->toast(QStringLiteral("Gonderilemedi: ") + error, int(ToastType::Error));
                        guard->showTransferBanner(QStringLiteral("Gonderilemedi: ") + error, true, true);
                    }
                }
                finish();
            },
            self);
    });
}

void ViewerSessionPaneState::requestPeerFileAcceptance(const QString &name, qint64 size, const QString &transferId,
                                                       std::function<void(std::optional<bool>)> done)
{
    // A closed channel is answered as declined straight away, without sending an offer.
    if (!filesChannelOpen()) {
        done(false);
        return;
    }
    // The waiter is keyed by transfer id. Whichever comes first, the host's decision, the timeout
    // or stopSession, takes it, and the others find nothing.
    m_pendingOutgoingOffers.insert(transferId, std::move(done));
    m_files->send(Messages::encode(Messages::fileOffer(transferId, name, size)));
    QTimer::singleShot(kFileOfferTimeoutMs, this, [this, transferId]() {
        // No answer in time counts as declined.
        if (auto waiter = m_pendingOutgoingOffers.take(transferId))
            waiter(false);
    });
}

void ViewerSessionPaneState::onFilesMessage(const QString &text)
{
    // Transfer messages go to the engine as the raw text; the other routes use the parsed message.
    const Messages::FilesMessage routed = Messages::routeFiles(text);
    switch (routed.route) {
    case Messages::FilesRoute::Offer:
        onIncomingFileOffer(routed.message);
        break;
    case Messages::FilesRoute::Decision:
        onOutgoingFileDecision(routed.message);
        break;
    case Messages::FilesRoute::ClipboardSet: {
        const Messages::FileClipboardSet set = Messages::readFileClipboardSet(routed.message);
        // Remembering the host's clipboard file enables the paste shortcut to request it.
        m_hostClipboardFileName = set.name;
        m_hostClipboardFileSize = set.size;
        showTransferBanner(QStringLiteral("Host panoya dosya aldi: ") + set.name + QStringLiteral(" (")
                               + Messages::kibText(set.size) + QStringLiteral(" KB)"),
                           true);
        break;
    }
    case Messages::FilesRoute::PasteRequest:
        // The host asks to paste, so the file copied earlier is sent through the normal offer
        // flow, if one exists.
        sendCopiedFileToPeer();
        break;
    case Messages::FilesRoute::Transfer:
        if (m_fileTransfer)
            m_fileTransfer->handleMessage(text);
        break;
    }
}

void ViewerSessionPaneState::onOutgoingFileDecision(const QJsonObject &message)
{
    // Decisions for unknown or already timed-out ids are ignored.
    if (auto waiter = m_pendingOutgoingOffers.take(Messages::id(message)))
        waiter(Messages::accepted(message));
}

void ViewerSessionPaneState::onIncomingFileOffer(const QJsonObject &message)
{
    const Messages::FileOffer offer = Messages::readFileOffer(message);
    // Offers without an id, or arriving while no files channel or engine exists, get no answer.
    if (offer.id.isEmpty() || !m_files || !m_fileTransfer)
        return;
    // The decision is sent only while the files channel is still open.
    auto answer = [this](const QString &id, bool accepted) {
        if (isOpen(m_files))
            m_files->send(Messages::encode(Messages::fileDecision(id, accepted)));
    };
    // Checks run in order: size limit, then engine capacity, then either automatic acceptance or a
    // prompt.
    if (offer.size > m_work.maxFileBytes) {
        answer(offer.id, false);
        toast(QStringLiteral("Dosya reddedildi: boyut limiti asildi."), int(ToastType::Warning));
        return;
    }
    // Every accepted file is held in memory until it ends: a few at a time.
    if (!m_fileTransfer->canAcceptIncoming()) {
        answer(offer.id, false);
        toast(QStringLiteral("Dosya reddedildi: cok fazla aktif transfer."), int(ToastType::Warning));
        return;
    }
    if (m_work.autoAcceptFiles) {
        // The engine may still refuse, and the offer is then declined. Auto-accepted files are
        // stored with no chosen folder.
        const bool accepted = m_fileTransfer->expectIncoming(offer.id, offer.size);
        if (accepted)
            m_incomingSaveTargets.insert(offer.id, std::nullopt);
        answer(offer.id, accepted);
        return;
    }
    QPointer<ViewerSessionPaneState> guard(this);
    QPointer<RemoteFileTransfer> transfer(m_fileTransfer);
    const QString id = offer.id;
    const qint64 size = offer.size;
    // Without a name in the offer, "dosya.bin" is proposed. An accepted prompt records the chosen
    // directory for onFileReceived.
    m_platform->promptIncomingFile(size, offer.name.value_or(QStringLiteral("dosya.bin")),
                                   [guard, transfer, id, size, answer](RemoteFileSaveDecision decision) {
        // A session that stopped meanwhile has another transfer engine (or none).
        if (!guard || !transfer || transfer != guard->m_fileTransfer)
            return;
        bool accepted = decision.accepted && transfer->expectIncoming(id, size);
        if (accepted)
            guard->m_incomingSaveTargets.insert(id, decision.directory);
        answer(id, accepted);
    });
}

void ViewerSessionPaneState::onFileReceived(const QString &id, const QString &name, const QByteArray &bytes)
{
    // take removes the save target; an unknown id gives no folder.
    const std::optional<QString> folder = m_incomingSaveTargets.take(id);
    QPointer<ViewerSessionPaneState> guard(this);
    m_platform->saveDownloadedFile(name, bytes, folder, [guard, name](const std::optional<QString> &path,
                                                                      const QString &error) {
        if (!guard || !guard->shown())
            return;
        ViewerSessionPaneState *self = guard;
        if (!error.isEmpty()) {
            // Writing failed: never report it as received.
            const QString text = QStringLiteral("Dosya kaydedilemedi: ") + name;
            qCWarning(lcViewer).noquote() << "[Viewer] saving a received file failed:" << error;
            self->toast(text, int(ToastType::Error));
            self->showTransferBanner(text, true, true);
            return;
        }
        // A returned path is shown in the toast; without one, only the name is shown.
        if (path) {
            self->toast(QStringLiteral("Dosya alindi: ") + *path, int(ToastType::Success));
            self->showTransferBanner(QStringLiteral("Dosya alindi: ") + name, true, false, 1.0);
        } else {
            self->toast(QStringLiteral("Dosya indirildi: ") + name, int(ToastType::Success));
            self->showTransferBanner(QStringLiteral("Dosya indirildi: ") + name, true, false, 1.0);
        }
    });
}

void ViewerSessionPaneState::copyFileForRemotePaste()
{
    // Picks a file and keeps its bytes in memory, then announces its name and size to the host as
    // a clipboard file. A later paste request from the host triggers sendCopiedFileToPeer.
    if (!filesChannelOpen()) {
        toast(QStringLiteral("Dosya kanali hazir degil."), int(ToastType::Warning));
        return;
    }
    QPointer<ViewerSessionPaneState> guard(this);
    m_platform->pickFile([guard](std::optional<ViewerPickedFile> file) {
        if (!guard || !file)
            return;
        ViewerSessionPaneState *self = guard;
        if (!file->bytes) {
            self->toast(QStringLiteral("Dosya okunamadi."), int(ToastType::Error));
            return;
        }
        const qint64 size = file->bytes->size();
        if (size > self->m_work.maxFileBytes) {
            self->toast(QStringLiteral("Dosya limiti asildi (%1 MB).").arg(self->m_work.maxFileSizeMb),
                        int(ToastType::Warning));
            return;
        }
        // Checked again because the channel may have closed while the picker was open.
        if (!self->filesChannelOpen()) {
            self->toast(QStringLiteral("Dosya panoya alinamadi: Kanal acik degil"), int(ToastType::Error));
            return;
        }
        // A new copy replaces any earlier copied file.
        self->m_copiedFileBytes = *file->bytes;
        self->m_copiedFileName = file->name;
        self->m_copiedFileSize = size;
        self->m_files->send(Messages::encode(Messages::fileClipboardSet(file->name, size)));
        self->toast(QStringLiteral("Dosya panoya alindi: ") + file->name, int(ToastType::Info));
        self->showTransferBanner(QStringLiteral("Dosya panoya alindi: ") + file->name + QStringLiteral(" (")
                                     + Messages::kibText(size) + QStringLiteral(" KB)."),
                                 true);
    });
}

bool ViewerSessionPaneState::requestPasteFromPeerByShortcut()
{
    // Returns false when the files channel is closed or the host has not announced a clipboard
    // file.
    if (!filesChannelOpen() || !m_hostClipboardFileName)
        return false;
    const qint64 now = m_monotonic.elapsed();
    // Rate limit: a press sooner than kPasteRequestIntervalMs after the previous request returns
    // false and sends nothing.
    if (m_lastPasteRequestAt && now - *m_lastPasteRequestAt < kPasteRequestIntervalMs)
        return false;
    m_lastPasteRequestAt = now;
    m_files->send(Messages::encode(Messages::fileClipboardPasteRequest()));
    showTransferBanner(QStringLiteral("Yapistirma istendi: ") + *m_hostClipboardFileName);
    return true;
}

void ViewerSessionPaneState::sendCopiedFileToPeer()
{
    // Nothing is sent unless a file with a name was copied, and no finish callback is passed.
    if (m_copiedFileBytes && !m_copiedFileName.isEmpty())
        sendFileBytesToPeer(*m_copiedFileBytes, m_copiedFileName);
}

// --- banner ---------------------------------------------------------------------------

void ViewerSessionPaneState::showTransferBanner(const QString &text, bool autoHide, bool isError,
                                                std::optional<double> progress)
{
    if (!shown())
        return;
    // Stopping the pending hide timer keeps an old timeout from clearing the new text.
    if (m_bannerTimer)
        m_bannerTimer->stop();
    m_bannerText = text;
    m_bannerProgress = progress;
    m_bannerError = isError;
    emit bannerChanged();
    // Banners without auto-hide stay until they are replaced or cleared, for example by
    // stopSession.
    if (!autoHide)
        return;
    if (!m_bannerTimer) {
        m_bannerTimer = new QTimer(this);
        m_bannerTimer->setSingleShot(true);
        connect(m_bannerTimer, &QTimer::timeout, this, &ViewerSessionPaneState::clearBanner);
    }
    m_bannerTimer->start(kBannerHideMs);
}

void ViewerSessionPaneState::clearBanner()
{
    if (m_bannerTimer)
        m_bannerTimer->stop();
    // Only emits when a banner was actually shown.
    if (m_bannerText.isEmpty() && !m_bannerProgress && !m_bannerError)
        return;
    m_bannerText.clear();
    m_bannerProgress.reset();
    m_bannerError = false;
    emit bannerChanged();
}

} // namespace zuno
