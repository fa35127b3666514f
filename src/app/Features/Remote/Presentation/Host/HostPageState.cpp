/*
 * Runs the host side of a remote screen share. It opens a session through the signaling service,
 * listens on a signaling channel, and asks the user to approve each viewer connect request. It
 * then lets the user pick a screen or window, captures it, and offers it to the viewer over a
 * WebRTC peer connection with input, files and clipboard data channels. Control goes
 * createSession, ensureSignalConnected, onSignal, handleConnectionRequest, startShare,
 * showScreenPicker, capture, ensureRtcConfig, then buildPeerConnectionAndOffer, after which
 * answers and ICE arrive. m_shareGeneration and the current peer pointer make late async callbacks
 * from an abandoned share do nothing, and m_disposed keeps teardown from touching the UI.
 * stopShare undoes all of it.
 */
#include "HostPageState.h"

#include "Core/AppContext.h"
#include "Core/Diagnostics/ClientDiagnosticsReporter.h"
#include "Core/Network/ApiClient.h"
#include "DesktopScreenSelectDialogState.h"
#include "Features/Remote/Data/DataChannelMessages.h"
#include "Features/Remote/Data/FileTransfer.h"
#include "Features/Remote/Data/FileTransferSave.h"
#include "Features/Remote/Data/InputHandler.h"
#include "Features/Remote/Data/Native/MacosInputInjector.h"
#include "Features/Remote/Data/OutgoingVideoTuning.h"
#include "Features/Remote/Data/RemoteSignalingChannel.h"
#include "Features/Remote/Data/RemoteSignalingService.h"
#include "Features/Remote/Data/SignalingMessageReader.h"
#include "Features/Remote/Data/SignalingResumeToken.h"
#include "Shared/Widgets/ZunoToast.h"
#include "platform/PreferencesStore.h"
#include "webrtc/DataChannel.h"
#include "webrtc/PeerConnection.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QUrl>

#include <chrono>

namespace {
// Every "[Host]" log line from this file goes to this category, so it can be switched on or
// filtered as one group.
Q_LOGGING_CATEGORY(lcHost, "zuno.remote.host")

const zuno::AppContext::ControllerRegistration hostController(
    "host", [](zuno::AppContext &ctx, QObject *owner, const QVariantMap &) -> QObject * {
        // The factory registered under "host" makes a new controller owned by `owner` on each
        // request and ignores the variant map it is given.
        return new zuno::HostPageState(ctx, owner);
    });

// Wall-clock time in microseconds since the epoch. It forms the first part of a newly generated
// host key.
qint64 microsSinceEpoch()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Returns the given fields with "type" added; a "type" already present in `fields` is overwritten.
// For example typed("offer", {{"sdp", s}}) gives {"sdp": s, "type": "offer"}.
QJsonObject typed(const QString &type, QJsonObject fields = {})
{
    fields.insert(QStringLiteral("type"), type);
    return fields;
}

// Toast texts shared by the file actions below: one for a files channel that is not open, one for
// a picked path that is not a readable file.
const QString kFilesNotReady = QStringLiteral("Dosya kanali hazir degil veya baglanti yok.");
const QString kFileUnreadable = QStringLiteral("Dosya bellegi okunamadi; dosyayi tekrar secin.");
} // namespace

namespace zuno {

// Reuses a RemoteSignalingService registered with the service locator if there is one; otherwise
// this controller builds a private one on an ApiClient made from the same context.
HostPageState::HostPageState(AppContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    ServiceLocator &locator = context.serviceLocator();
    if (locator.isRegistered<RemoteSignalingService>())
        m_signalingService = locator.get<RemoteSignalingService>();
    else
        m_signalingService = std::make_shared<RemoteSignalingService>(ApiClient::create(context));
    m_signaling = new RemoteSignalingChannel(context, this);
    // The injector is created before the InputHandler because the handler is built on a reference
    // to it. The handler is a member, so it is destroyed before QObject's destructor deletes the
    // injector as a child.
    m_injector = new MacosInputInjector(context.environment().messenger, this);
    m_inputHandler = std::make_unique<InputHandler>(*m_injector);
    // RecordingConsent gets its texts plus four callbacks: whether this controller is still alive,
    // how to send a signaling message, which stream to record, and a precondition check that
    // returns an empty string when recording may start.
    m_recordingConsent = new RecordingConsent(
        {QStringLiteral("host"), QStringLiteral("Host tarafi kayit baslatmak istiyor."),
         QStringLiteral("Host kayit izni vermedi."), QStringLiteral("Kaydedilecek goruntu akisi yok."),
         QStringLiteral("zuno-host-record-"), QStringLiteral("[Host] ")},
        {[this]() { return !m_disposed; }, [this](const QJsonObject &message) { sendSignal(message); },
         [this]() { return m_localStream; },
         [this]() -> QString {
             // The checks run in order, so with no session the session message wins even when
             // nothing is shared either.
             if (!m_sessionId)
                 return QStringLiteral("Kayit icin once oturum acik olmali.");
             if (!m_sharing || !m_connected)
                 return QStringLiteral("Kayit sadece bagli izleyici varken baslatilabilir.");
             return {};
         }},
        context.toast(), this);
    // Nothing reaches the screen once the controller is being destroyed.
    auto notifyRecording = [this]() {
        if (!m_disposed)
            emit recordingChanged();
    };
    // Both a change of recording state and a change of the pending request surface as the single
    // recordingChanged property signal.
    connect(m_recordingConsent, &RecordingConsent::recordingChanged, this, notifyRecording);
    connect(m_recordingConsent, &RecordingConsent::requestPendingChanged, this, notifyRecording);

    // The clipboard poll is only set up here. startClipboardMonitor starts it once a peer
    // connection has its channels, and stopShare stops it.
    m_clipboardTimer.setInterval(kClipboardPollMs);
    connect(&m_clipboardTimer, &QTimer::timeout, this, [this]() { syncClipboardIfNeeded(); });
    // The banner hides once, kBannerHideMs after showTransferBanner was called with autoHide; each
    // new banner restarts the countdown.
    m_bannerTimer.setSingleShot(true);
    m_bannerTimer.setInterval(kBannerHideMs);
    connect(&m_bannerTimer, &QTimer::timeout, this, [this]() { clearBanner(); });
}

// m_disposed is set before stopShare so that callbacks fired during teardown see it and skip UI
// work. resetUi=false also leaves the session properties unchanged and emits no property signals.
HostPageState::~HostPageState()
{
    m_bannerTimer.stop();
    m_disposed = true;
    stopShare(false);
}

// Exposed to the view as a plain QObject; it is null whenever no picker is open.
QObject *HostPageState::screenPickerObject() const
{
    return m_screenPicker.data();
}

// The capturer is created lazily on first use and owned by this controller. The picker and the
// default capture path both use this one instance.
webrtc::DesktopCapturer *HostPageState::capturer()
{
    if (!m_capturer)
        m_capturer = new webrtc::DesktopCapturer(this);
    return m_capturer;
}

// ---------------------------------------------------------------- session

QString HostPageState::getOrCreateHostKey()
{
    // Lookup order: the cached key for this run, then the stored preference trimmed of whitespace,
    // then a new key. A blank stored value counts as absent.
    if (m_hostKey && !m_hostKey->isEmpty())
        return *m_hostKey;
    platform::PreferencesStore &prefs = m_context.preferences();
    const std::optional<QString> stored = prefs.getString(hostKeyPreference());
    if (stored && !stored->trimmed().isEmpty()) {
        m_hostKey = stored->trimmed();
        return *m_hostKey;
    }
    // A new key is the microsecond timestamp, a hyphen, and a random number below 999999, for
    // example "1234567-42".
    const QString key = QString::number(microsSinceEpoch()) + QLatin1Char('-')
                        + QString::number(QRandomGenerator::system()->bounded(999999));
    QString error;
    // A failed save only logs a warning. The key is still used for this run, but the next start
    // will generate a different one.
    if (!prefs.setString(hostKeyPreference(), key, &error))
        qCWarning(lcHost).noquote() << QStringLiteral("[Host] host key not stored: ") + error;
    m_hostKey = key;
    return key;
}

void HostPageState::createSession()
{
    // Only one session at a time: the call does nothing while disposed or while hasSession()
    // reports one.
    if (m_disposed || hasSession())
        return;
    setStatus(QStringLiteral("Oturum olusturuluyor..."));
    const QString hostKey = getOrCreateHostKey();
    // Service and channel callbacks can arrive after this controller is gone; each one checks the
    // QPointer before using it.
    QPointer<HostPageState> self(this);
    // Both a failed session creation and a failed signaling connection end here with the same
    // status prefix and error toast.
    auto fail = [self](const QString &error) {
        if (!self || self->m_disposed)
            return;
        self->setStatus(QStringLiteral("Oturum acilamadi: ") + error);
        self->m_context.toast().show(QStringLiteral("Oturum acilamadi!"), ToastType::Error);
    };
    // On success the id, code and password are stored and announced first, and the signaling
    // channel is connected after that. The success toast waits until the channel reports no error.
    m_signalingService->createSession(hostKey, this, [self, fail](const RemoteSignalingResult<CreateSessionResult> &r) {
        if (!self || self->m_disposed)
            return;
        if (!r.ok())
            return fail(r.error->toString());
        self->m_sessionId = r.value->sessionId();
        self->m_code = r.value->code();
        self->m_password = r.value->password();
        emit self->sessionChanged();
        self->setStatus(QStringLiteral("Kod ve sifreyi karsi tarafa verin."));
        self->ensureSignalConnected([self, fail](const std::optional<QString> &error) {
            if (!self || self->m_disposed)
                return;
            if (error)
                return fail(*error);
            self->m_context.toast().show(QStringLiteral("Oturum olusturuldu!"), ToastType::Success);
        });
    });
}

void HostPageState::refreshCredentials()
{
    // Without a session there are no credentials to refresh, so the call is ignored.
    if (m_disposed || !m_sessionId)
        return;
    QPointer<HostPageState> self(this);
    // The id is copied now so the reply can be checked against the session that is current when it
    // arrives.
    const QString sessionId = *m_sessionId;
    m_signalingService->refreshCredentials(
        sessionId, this, [self, sessionId](const RemoteSignalingResult<RefreshCredentialsResult> &r) {
            if (!self || self->m_disposed)
                return;
            if (!r.ok()) {
                // On failure the old code and password stay in place; only a toast reports the
                // error.
                self->m_context.toast().show(QStringLiteral("Yenileme basarisiz: ") + r.error->toString(),
                                             ToastType::Error);
                return;
            }
            // A stop in the meantime ended the session these belonged to.
            if (self->m_sessionId != sessionId)
                return;
            self->m_code = r.value->code();
            self->m_password = r.value->password();
            emit self->sessionChanged();
            self->m_context.toast().show(QStringLiteral("Kod ve sifre yenilendi!"), ToastType::Success);
        });
}

// With no session, `done` runs at once with no error and nothing is connected. Otherwise incoming
// messages go to onSignal, stream errors become warning diagnostics tagged with the session id,
// and `done` is handed to the channel to report the connect result.
void HostPageState::ensureSignalConnected(std::function<void(const std::optional<QString> &)> done)
{
    if (!m_sessionId) {
        done(std::nullopt);
        return;
    }
    QPointer<HostPageState> self(this);
    const QString sessionId = *m_sessionId;
    m_signaling->connect(
        sessionId, QStringLiteral("host"),
        [self](const QJsonObject &message) {
            // Messages arriving after this controller is destroyed are dropped.
            if (self)
                self->onSignal(message);
        },
        [self, sessionId](const QString &error) {
            if (!self)
                return;
            self->m_context.diagnostics().report({{QStringLiteral("sessionId"), sessionId}}, QStringLiteral("warning"),
                                                 RemoteSignalingChannel::streamErrorReportMessage(QStringLiteral("host"), error));
        },
        std::move(done));
}

// This setter and the two below emit their change signal only when the value actually changes, so
// repeated status updates cost nothing in the view.
void HostPageState::setStatus(const QString &status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
}

void HostPageState::setSharing(bool sharing)
{
    if (m_sharing == sharing)
        return;
    m_sharing = sharing;
    emit sharingChanged();
}

void HostPageState::setConnected(bool connected)
{
    if (m_connected == connected)
        return;
    m_connected = connected;
    emit connectedChanged();
}

void HostPageState::sendSignal(const QJsonObject &message)
{
    // Every outgoing signaling message is also emitted as signalSent after it is handed to the
    // channel.
    m_signaling->send(message);
    emit signalSent(message);
}

void HostPageState::report(const QString &level, const QString &message,
                           const QList<std::pair<QString, QVariant>> &extra)
{
    // The session id always comes first in the context, as a null QVariant when there is no
    // session; the caller's extra pairs follow it.
    ClientDiagnosticsReporter::Context context{{QStringLiteral("sessionId"), m_sessionId ? QVariant(*m_sessionId) : QVariant()}};
    context.append(extra);
    m_context.diagnostics().report(context, level, message);
}

// ---------------------------------------------------------------- signaling

void HostPageState::onSignal(const QJsonObject &message)
{
    if (m_disposed)
        return;
    // Connect requests are handled even before any peer connection exists. Every other message
    // needs one.
    if (SignalingMessageReader::type(message) == QLatin1String("connect-request")) {
        handleConnectionRequest(message);
        return;
    }
    if (!m_peerConnection) {
        // Messages that arrive before the peer connection exists, such as an early answer or ICE,
        // wait here until buildPeerConnectionAndOffer drains them.
        m_queuedSignals.append(message);
        return;
    }
    handleHostSignal(message);
}

void HostPageState::drainQueuedHostSignals()
{
    // The queue is taken out before iterating, so a stopShare triggered by one of the messages can
    // clear m_queuedSignals without disturbing this loop.
    const QList<QJsonObject> queued = std::exchange(m_queuedSignals, {});
    for (const QJsonObject &message : queued) {
        if (!m_peerConnection)
            break; // a queued "peer-disconnected" stopped the share
        handleHostSignal(message);
    }
}

void HostPageState::handleHostSignal(const QJsonObject &message)
{
    if (m_disposed || !m_peerConnection)
        return;
    const QString type = SignalingMessageReader::type(message);
    qCDebug(lcHost).noquote() << QStringLiteral("[Host] onSignal: type=") + type;
    if (type == QLatin1String("answer")) {
        const std::optional<QString> sdp = SignalingMessageReader::sdp(message);
        // Only the first answer for a connection is applied. One already applied or still being
        // applied causes later ones to be ignored.
        if (sdp && !m_answerApplied && !m_answerInFlight)
            applyAnswer(*sdp);
    } else if (type == QLatin1String("ice")) {
        // Candidates are taken only when hostAcceptsIce approves the message; rejected ones are
        // dropped silently.
        if (!SignalingMessageReader::hostAcceptsIce(message))
            return;
        if (const auto candidate = SignalingMessageReader::iceCandidate(message))
            applyIce(*candidate);
    } else if (type == QLatin1String("record-request")) {
        m_recordingConsent->handleRequest(message);
    } else if (type == QLatin1String("record-decision")) {
        m_recordingConsent->handleDecision(message);
    } else if (type == QLatin1String("record-state")) {
        // The sender defaults to "viewer", and any state other than "started" or "stopped"
        // produces no toast.
        const QString by = SignalingMessageReader::textOr(message, QStringLiteral("by"), QStringLiteral("viewer"));
        const QString state = SignalingMessageReader::text(message, QStringLiteral("state")).value_or(QString());
        if (state == QLatin1String("started"))
            m_context.toast().show(by + QStringLiteral(" tarafi oturumu kayda baslatti."), ToastType::Info);
        else if (state == QLatin1String("stopped"))
            m_context.toast().show(by + QStringLiteral(" tarafi kaydi durdurdu."), ToastType::Info);
    } else if (type == QLatin1String("peer-disconnected")) {
        // Only the viewer leaving ends the share, and it ends it with stopShare(true), which also
        // forgets the session.
        if (SignalingMessageReader::text(message, QStringLiteral("role")) == QStringLiteral("viewer")) {
            m_context.toast().show(QStringLiteral("Viewer baglantidan ayrildi."), ToastType::Warning);
            stopShare(true);
        }
    }
}

void HostPageState::handleConnectionRequest(const QJsonObject &message)
{
    // A request arriving while the approval dialog is open is dropped, not queued.
    if (m_approvalDialogOpen || m_disposed)
        return;
    // A silent request skips the user's approval only with the token that this
    // screen gave the viewer it approved last.
    const bool silent = SignalingMessageReader::isSilentReconnect(message);
    // A request marked silent that carries the current resume token is approved without a dialog.
    // approve() replaces the token, so the same token cannot be reused.
    if (silent && SignalingResumeToken::matches(m_resumeToken,
                                                SignalingMessageReader::resumeToken(message).value_or(QString()))) {
        approve(true);
        // If a share is already running, the capture is kept. Only when a peer connection exists
        // is it rebuilt for the returning viewer.
        if (m_sharing) {
            setStatus(QStringLiteral("Bagli viewer oturumu detached pencereye tasindi."));
            // The viewer comes back with a new peer connection of its own: the
            // capture goes on, the connection and its channels are made anew.
            if (m_peerConnection)
                continueShareWithNewPeer();
            return;
        }
        setStatus(QStringLiteral("Paylasim basliyor..."));
        startShare();
        return;
    }
    // A silent request with a missing or stale token falls through to the normal approval path
    // below.
    if (silent)
        qCInfo(lcHost).noquote() << QStringLiteral("[Host] silent request without a valid resume token: asking the user");
    // While a share is running, any other viewer is refused at once without asking the user.
    if (m_sharing) {
        sendSignal(typed(QStringLiteral("connect-decision"),
                         {{QStringLiteral("approved"), false},
                          {QStringLiteral("reason"), QStringLiteral("Host su an baska bir paylasimda.")}}));
        return;
    }
    // The dialog flag is set and the decision callback stored before the view is asked to show the
    // dialog. decideConnection or dismissConnectionDialog later runs the callback exactly once.
    m_approvalDialogOpen = true;
    emit approvalDialogOpenChanged();
    QPointer<HostPageState> self(this);
    m_approvalDone = [self](const std::optional<Decision> &decision) {
        if (!self)
            return;
        // The dialog flag is cleared and announced even when disposed, before the disposed check
        // returns.
        self->m_approvalDialogOpen = false;
        emit self->approvalDialogOpenChanged();
        if (self->m_disposed)
            return;
        // Dismissing the dialog (no decision) counts as a refusal. An empty or missing reason is
        // replaced by the default refusal text, which is also shown as the status.
        if (!decision || !decision->approved) {
            const QString reason = decision && decision->reason && !decision->reason->isEmpty()
                                       ? *decision->reason
                                       : QStringLiteral("Host baglanti istegini reddetti.");
            self->sendSignal(typed(QStringLiteral("connect-decision"),
                                   {{QStringLiteral("approved"), false}, {QStringLiteral("reason"), reason}}));
            self->setStatus(reason);
            return;
        }
        self->approve(false);
        self->setStatus(QStringLiteral("Paylasim basliyor..."));
        self->startShare();
    };
    emit connectionRequestDialogRequested(SignalingMessageReader::text(message, QStringLiteral("code")).value_or(QString()));
}

void HostPageState::approve(bool silent)
{
    // `silent` does not change what is sent: both approval paths send the same decision with a
    // fresh token.
    Q_UNUSED(silent);
    // A new token with every approval: an older one stops working.
    m_resumeToken = SignalingResumeToken::generate();
    sendSignal(typed(QStringLiteral("connect-decision"),
                     {{QStringLiteral("approved"), true}, {QStringLiteral("resumeToken"), m_resumeToken}}));
}

void HostPageState::decideConnection(bool approved, const QString &reason)
{
    if (!m_approvalDone)
        return;
    // The callback is taken out before it is called, so a second decision or dismissal finds
    // nothing and returns.
    auto done = std::exchange(m_approvalDone, {});
    done(Decision{approved, reason.isEmpty() ? std::nullopt : std::optional<QString>(reason)});
}

void HostPageState::dismissConnectionDialog()
{
    if (!m_approvalDone)
        return;
    // Dismissing passes no decision, which the stored callback treats as a refusal.
    auto done = std::exchange(m_approvalDone, {});
    done(std::nullopt);
}

// ---------------------------------------------------------------- share

void HostPageState::startShare()
{
    // A share needs a session; without one, or while disposed, the call does nothing.
    if (m_disposed || !m_sessionId)
        return;
    // Bumping the generation invalidates every callback of an earlier share. `current` is true
    // only while this controller lives, is not disposed, and no newer share or stop has bumped the
    // counter again.
    const quint64 generation = ++m_shareGeneration;
    setSharing(true);
    setStatus(QStringLiteral("Ekran hazirlaniyor..."));
    QPointer<HostPageState> self(this);
    auto current = [self, generation]() { return self && !self->m_disposed && self->m_shareGeneration == generation; };

    showScreenPicker([self, current, generation](const std::optional<webrtc::DesktopCaptureSource> &source) {
        if (!current())
            return;
        // Cancelling the picker tells the viewer the share was rejected and returns to not
        // sharing, while keeping the session.
        if (!source) {
            self->sendSignal(typed(QStringLiteral("share-state"),
                                   {{QStringLiteral("state"), QStringLiteral("rejected")},
                                    {QStringLiteral("reason"), QStringLiteral("Host ekran paylasimini secmedi veya iptal etti.")}}));
            self->setSharing(false);
            self->setStatus(QStringLiteral("Ekran paylasimi iptal edildi."));
            return;
        }
        auto onStream = [self, current, generation](const webrtc::MediaStreamPtr &stream, const QString &error) {
            // A stream that arrives for a share that is no longer current is stopped track by
            // track, so the capture does not keep running unused.
            if (!current()) {
                if (stream)
                    for (const auto &track : stream->getTracks())
                        track->stop();
                return;
            }
            // An empty error with no stream still counts as a failure, reported with a default
            // message.
            if (!error.isEmpty() || !stream)
                return self->failShare(error.isEmpty() ? QStringLiteral("Goruntu akisi alinamadi") : error);
            // The stream is stored before followTargetRect reads its video track. The peer
            // connection is built only after the RTC configuration is available, and it drains the
            // signals queued meanwhile.
            self->m_localStream = stream;
            self->followTargetRect();
            self->ensureRtcConfig([self, current, generation](const QString &configError) {
                if (!current())
                    return;
                if (!configError.isEmpty())
                    return self->failShare(configError);
                self->buildPeerConnectionAndOffer(generation, true);
            });
        };
        // The capture frame rate comes from the current viewer-adjustable settings, converted to
        // double.
        const double frameRate = double(self->m_settings.targetFps);
        // A capture function set in m_capture replaces the default ScreenCaptureHelper path; both
        // report through the same onStream callback.
        if (self->m_capture)
            self->m_capture(*source, frameRate, self, onStream);
        else
            ScreenCaptureHelper::captureScreen(frameRate, source, self->capturer(), self, onStream);
    });
}

void HostPageState::showScreenPicker(std::function<void(const std::optional<webrtc::DesktopCaptureSource> &)> done)
{
    // Any open picker is cancelled first, so only the newest picker is tracked in m_screenPicker.
    if (m_screenPicker)
        m_screenPicker->cancel();
    QPointer<HostPageState> self(this);
    auto *picker = new DesktopScreenSelectDialogState(
        capturer(),
        [self, done](const std::optional<webrtc::DesktopCaptureSource> &source) {
            if (self && self->m_screenPicker) {
                self->m_screenPicker->deleteLater();
                self->m_screenPicker = nullptr;
                emit self->screenPickerChanged();
            }
            done(source);
        },
        this);
    m_screenPicker = picker;
    emit screenPickerChanged();
    // start() runs only after the picker is stored and announced, so the view already holds it
    // when sources begin to load.
    picker->start();
}

void HostPageState::ensureRtcConfig(std::function<void(const QString &)> done)
{
    // The configuration is fetched once and then reused by every later share. A failed fetch
    // stores nothing, so the next share tries again.
    if (m_rtcConfig) {
        done({});
        return;
    }
    QPointer<HostPageState> self(this);
    m_signalingService->fetchRtcConfiguration(this, [self, done](const RemoteSignalingResult<QJsonObject> &r) {
        if (!self)
            return;
        if (!r.ok())
            return done(r.error->toString());
        self->m_rtcConfig = *r.value;
        done({});
    });
}

bool HostPageState::buildPeerConnectionAndOffer(quint64 generation, bool drainQueue)
{
    // Entries in m_peerConnectionOptions are laid over the fetched configuration and override keys
    // that appear in both.
    QVariantMap configuration = m_rtcConfig ? m_rtcConfig->toVariantMap() : QVariantMap();
    for (auto it = m_peerConnectionOptions.cbegin(); it != m_peerConnectionOptions.cend(); ++it)
        configuration.insert(it.key(), it.value());
    auto *pc = new webrtc::PeerConnection(configuration, this);
    m_peerConnection = pc;
    // Answer and ICE bookkeeping belongs to one connection, so it starts empty for each new one.
    m_answerApplied = false;
    m_answerInFlight = false;
    m_appliedIceKeys.clear();
    m_pendingIce.clear();
    m_pendingIceKeys.clear();

    // Queued answer and ICE messages are applied now that a connection exists. If one of them was
    // a "peer-disconnected" that stopped the share, this connection is stale and building stops.
    if (drainQueue) {
        drainQueuedHostSignals();
        if (m_peerConnection != pc || m_shareGeneration != generation || m_disposed)
            return false;
    }

    // Channels are created in the order hostChannelOrder gives. The first one that fails ends the
    // whole share.
    for (const QString &label : DataChannelMessages::hostChannelOrder()) {
        if (!createChannel(label)) {
            failShare(QStringLiteral("Veri kanali olusturulamadi: ") + label);
            return false;
        }
    }
    startClipboardMonitor();

    // Local candidates are sent only for the current connection and while a session exists. An
    // empty candidate string is skipped, and an empty sdpMid is sent as absent.
    connect(pc, &webrtc::PeerConnection::iceCandidate, this, [this, pc](const webrtc::IceCandidate &c) {
        if (pc != m_peerConnection || c.candidate.isEmpty() || !m_sessionId)
            return;
        const SignalingIceCandidate candidate(c.candidate,
                                              c.sdpMid.isEmpty() ? std::nullopt : std::optional<QString>(c.sdpMid),
                                              c.sdpMLineIndex);
        sendSignal(candidate.toIceMessage(true));
    });
    // State changes from a replaced connection are ignored through the same pointer comparison.
    connect(pc, &webrtc::PeerConnection::iceConnectionStateChanged, this,
            [this, pc](webrtc::IceConnectionState state) {
                if (pc == m_peerConnection)
                    onIceConnectionState(int(state));
            });

    // Every track of the captured stream is added under that stream; the first refusal ends the
    // share.
    if (m_localStream) {
        for (const auto &track : m_localStream->getTracks()) {
            if (!pc->addTrack(track, {m_localStream})) {
                failShare(QStringLiteral("Goruntu izi baglantiya eklenemedi"));
                return false;
            }
        }
    }
    // Video tuning is applied before the offer and again once ICE connects, and each settings
    // message from the viewer applies it again.
    optimizeOutboundVideoQuality();

    QPointer<HostPageState> self(this);
    // Unlike startShare's check, this one also requires that this exact connection is still the
    // current one.
    auto current = [self, pc, generation]() {
        return self && !self->m_disposed && self->m_shareGeneration == generation && self->m_peerConnection == pc;
    };
    // Offer creation, setting the local description and sending the offer are chained, and each
    // step stops quietly once the connection is stale.
    pc->createOffer([self, pc, current](const webrtc::SessionDescription &offer, const QString &error) {
        if (!current())
            return;
        if (!error.isEmpty())
            return self->failShare(error);
        pc->setLocalDescription(offer, [self, offer, current](const QString &setError) {
            if (!current())
                return;
            if (!setError.isEmpty())
                return self->failShare(setError);
            self->sendSignal(typed(QStringLiteral("offer"), {{QStringLiteral("sdp"), offer.sdp}}));
            self->setStatus(QStringLiteral("Karsi taraf bekleniyor..."));
        });
    });
    // True means only that setup went through; the offer itself is still in progress.
    return true;
}

void HostPageState::continueShareWithNewPeer()
{
    // Recording taps the old connection's encoder; it ends with it.
    m_recordingConsent->stop(RecordingConsent::StopNotice::TellPeer);
    // A recording request still waiting for an answer is dropped with the connection it was made
    // on.
    m_recordingConsent->cancelRequest();
    teardownPeer();
    setConnected(false);
    // The new generation invalidates callbacks of the old connection. The signaling queue is not
    // drained here because the existing connection already consumed it.
    const quint64 generation = ++m_shareGeneration;
    buildPeerConnectionAndOffer(generation, false);
}

void HostPageState::failShare(const QString &error)
{
    // The failure is logged, reported with phase "startShare", and announced to the viewer before
    // the teardown.
    qCWarning(lcHost).noquote() << QStringLiteral("[Host] share failed: ") + error;
    report(QStringLiteral("error"), QStringLiteral("Paylasim baslatilamadi: ") + error,
           {{QStringLiteral("phase"), QStringLiteral("startShare")}});
    sendSignal(typed(QStringLiteral("share-state"),
                     {{QStringLiteral("state"), QStringLiteral("failed")},
                      {QStringLiteral("reason"), QStringLiteral("Host ekran paylasimini baslatmadi veya iptal etti.")}}));
    // stopShare(true) also ends the session, so after a failed share a new session must be
    // created.
    stopShare(true);
    // During destruction the UI updates below are skipped.
    if (m_disposed)
        return;
    setSharing(false);
    setStatus(QStringLiteral("Basarilamadi: ") + error);
    m_context.toast().show(QStringLiteral("Paylasim baslatilamadi!"), ToastType::Error);
}

void HostPageState::applyAnswer(const QString &sdp)
{
    webrtc::PeerConnection *pc = m_peerConnection;
    if (!pc || m_disposed)
        return;
    // In-flight is set before the async call, so an answer repeated meanwhile is ignored by
    // handleHostSignal.
    m_answerInFlight = true;
    QPointer<HostPageState> self(this);
    pc->setRemoteDescription({QStringLiteral("answer"), sdp}, [self, pc](const QString &error) {
        if (!self || self->m_disposed || self->m_peerConnection != pc)
            return;
        self->m_answerInFlight = false;
        // A refused answer leaves m_answerApplied false and clears in-flight, so a later answer
        // can still be tried.
        if (!error.isEmpty()) {
            qCWarning(lcHost).noquote() << QStringLiteral("[Host] answer refused: ") + error;
            return;
        }
        self->m_answerApplied = true;
        // Candidates buffered before the answer are applied now, skipping keys already applied.
        // For example a candidate also delivered after the answer is added only once.
        const QList<SignalingIceCandidate> pending = std::exchange(self->m_pendingIce, {});
        self->m_pendingIceKeys.clear();
        for (const SignalingIceCandidate &candidate : pending) {
            if (self->m_appliedIceKeys.contains(candidate.key()))
                continue;
            pc->addIceCandidate({candidate.candidate(), candidate.sdpMid().value_or(QString()), candidate.sdpMLineIndex()});
            self->m_appliedIceKeys.insert(candidate.key());
        }
        self->setStatus(QStringLiteral("Baglanti kuruluyor..."));
    });
}

void HostPageState::applyIce(const SignalingIceCandidate &candidate)
{
    if (!m_peerConnection || m_disposed)
        return;
    // Candidates are deduplicated by key. The same candidate sent twice before the answer is
    // buffered once through m_pendingIceKeys; after the answer, m_appliedIceKeys drops repeats.
    const QString key = candidate.key();
    if (m_appliedIceKeys.contains(key))
        return;
    if (m_answerApplied) {
        m_peerConnection->addIceCandidate(
            {candidate.candidate(), candidate.sdpMid().value_or(QString()), candidate.sdpMLineIndex()});
        m_appliedIceKeys.insert(key);
        return;
    }
    // Before the answer, candidates are buffered instead of applied; applyAnswer flushes them.
    if (m_pendingIceKeys.contains(key))
        return;
    m_pendingIceKeys.insert(key);
    m_pendingIce.append(candidate);
}

void HostPageState::onIceConnectionState(int value)
{
    if (m_disposed)
        return;
    using S = webrtc::IceConnectionState;
    // Connected and Completed are handled alike. Disconnected and Failed only change status and
    // toasts, leaving the share and its connection in place.
    switch (S(value)) {
    case S::Connected:
    case S::Completed:
        optimizeOutboundVideoQuality();
        setConnected(true);
        setStatus(QStringLiteral("Baglanti kuruldu, ekran paylasiliyor."));
        m_context.toast().show(QStringLiteral("Uzak baglanti kuruldu!"), ToastType::Success);
        break;
    case S::Failed:
        report(QStringLiteral("error"), QStringLiteral("WebRTC ICE failed (host)"));
        setConnected(false);
        setStatus(QStringLiteral("ICE baglantisi basarisiz!"));
        m_context.toast().show(QStringLiteral("Baglanti kurulamadi!"), ToastType::Error);
        break;
    case S::Disconnected:
        setConnected(false);
        setStatus(QStringLiteral("Baglanti kesildi."));
        m_context.toast().show(QStringLiteral("Baglanti kesildi."), ToastType::Warning);
        break;
    case S::Closed:
        setConnected(false);
        break;
    case S::New:
    case S::Checking:
        break;
    }
}

void HostPageState::followTargetRect()
{
    // Pointer positions are fractions of the shared picture: the injector must
    // know where that picture lies on this desktop, also while a window moves.
    const auto tracks = m_localStream ? m_localStream->getVideoTracks() : QList<webrtc::MediaStreamTrackPtr>();
    // With no stream or no video track, no rect is set and none is followed.
    if (tracks.isEmpty())
        return;
    const webrtc::MediaStreamTrackPtr track = tracks.first();
    const QRect rect = track->captureRect();
    // An invalid rect leaves the injector's current rect as it is.
    if (rect.isValid()) {
        m_injector->setTargetRect(rect);
        m_targetRectSet = true;
    }
    // The previous subscription is dropped first, so only the newest stream's first video track is
    // followed.
    QObject::disconnect(m_targetRectConnection);
    m_targetRectConnection = connect(track.get(), &webrtc::MediaStreamTrack::captureRectChanged, this,
                                     [this](const QRect &moved) {
                                         // Invalid rects from the track are ignored, so the last
                                         // valid rect stays in effect.
                                         if (!moved.isValid())
                                             return;
                                         m_injector->setTargetRect(moved);
                                         m_targetRectSet = true;
                                     });
}

void HostPageState::optimizeOutboundVideoQuality()
{
    // Passes the current connection as it is, which can be null before a share or after teardown.
    OutgoingVideoTuning::apply(m_peerConnection, m_settings);
}

void HostPageState::teardownPeer()
{
    webrtc::PeerConnection *pc = m_peerConnection;
    // Tracks are removed from every sender before the channels and the connection are closed.
    if (pc) {
        for (webrtc::RtpSender *sender : pc->getSenders())
            pc->removeTrack(sender);
    }
    // Each data channel is disconnected from this controller before close(), so its closing events
    // reach no handler, and each pointer is then cleared.
    for (QPointer<webrtc::DataChannel> *channel : {&m_inputReliableChannel, &m_inputRealtimeChannel, &m_filesChannel}) {
        if (*channel) {
            QObject::disconnect(channel->data(), nullptr, this, nullptr);
            (*channel)->close();
        }
        *channel = nullptr;
    }
    // Offers waiting for an answer are forgotten with the connection they went out on.
    m_pendingOffers.clear();
    // Incoming save folders and the viewer's announced clipboard file belong to this connection
    // and are forgotten with it.
    m_incomingFolders.clear();
    m_peerFileName.reset();
    m_peerFileSize = 0;
    if (m_clipboardChannel) {
        QObject::disconnect(m_clipboardChannel.data(), nullptr, this, nullptr);
        m_clipboardChannel->close();
    }
    m_clipboardChannel = nullptr;
    // The file transfer object is released with deleteLater, and the pointer is cleared so that
    // prompt answers holding the old one are rejected.
    if (m_fileTransfer)
        m_fileTransfer->deleteLater();
    m_fileTransfer = nullptr;
    // m_peerConnection is cleared before close(), so any callback that compares against it treats
    // this connection as stale.
    if (pc) {
        QObject::disconnect(pc, nullptr, this, nullptr);
        m_peerConnection = nullptr;
        pc->close();
        pc->deleteLater();
    }
}

void HostPageState::stopShare(bool resetUi)
{
    // The generation bump makes every pending share callback stale, including the picker result
    // delivered by the cancel below.
    ++m_shareGeneration;
    if (m_screenPicker)
        m_screenPicker->cancel();

    m_recordingConsent->stop(RecordingConsent::StopNotice::TellPeer);
    m_recordingConsent->cancelRequest();

    // Signaling is disposed on every stop, including from the destructor, not only when the UI is
    // reset.
    m_signaling->dispose();

    // The injector's target rect is cleared when one was set or when a stream existed, so pointer
    // positions no longer map onto the old picture.
    const bool hadStream = m_localStream != nullptr;
    if (m_localStream) {
        for (const auto &track : m_localStream->getTracks())
            track->stop();
        m_localStream.reset();
    }
    QObject::disconnect(m_targetRectConnection);
    if (m_targetRectSet || hadStream) {
        m_injector->clearTargetRect();
        m_targetRectSet = false;
    }

    teardownPeer();
    m_copiedFile.reset();
    m_clipboardTimer.stop();
    // A cursorVisibility(true) message is passed through the same handler the viewer's input uses,
    // so the cursor is shown again however the viewer left it.
    m_inputHandler->handleMessage(DataChannelMessages::encode(DataChannelMessages::cursorVisibility(true)));
    m_bannerTimer.stop();
    // The banner is cleared only while not disposed, so no bannerChanged is emitted during
    // destruction.
    if (!m_disposed)
        clearBanner();

    // Only a UI reset forgets the session, code, password and resume token, plus all answer, ICE
    // and queued signal state. A stop from the destructor leaves them in place.
    if (resetUi && !m_disposed) {
        setSharing(false);
        setConnected(false);
        const bool hadSession = m_sessionId.has_value();
        m_sessionId.reset();
        m_code.reset();
        m_password.reset();
        m_resumeToken.clear();
        if (hadSession)
            emit sessionChanged();
        setStatus(idleStatus());
        m_answerApplied = false;
        m_answerInFlight = false;
        m_appliedIceKeys.clear();
        m_pendingIce.clear();
        m_pendingIceKeys.clear();
        m_queuedSignals.clear();
    }
}

// ---------------------------------------------------------------- channels

webrtc::DataChannel *HostPageState::createChannel(const QString &label)
{
    // Each label gets its own init options from DataChannelMessages; a null channel is returned as
    // a failure.
    webrtc::DataChannel *channel = m_peerConnection->createDataChannel(label, DataChannelMessages::initFor(label));
    if (!channel)
        return nullptr;
    // Both input channels feed one handler, and binary messages are converted to text first, so
    // the path does not depend on the channel or the frame type.
    if (label == DataChannelMessages::inputReliable() || label == DataChannelMessages::inputRealtime()) {
        (label == DataChannelMessages::inputReliable() ? m_inputReliableChannel : m_inputRealtimeChannel) = channel;
        connect(channel, &webrtc::DataChannel::messageReceived, this, &HostPageState::onInputChannelMessage);
        connect(channel, &webrtc::DataChannel::binaryMessageReceived, this, [this](const QByteArray &bytes) {
            onInputChannelMessage(DataChannelMessages::textOfBinary(bytes));
        });
        connect(channel, &webrtc::DataChannel::readyStateChanged, this,
                [label](webrtc::DataChannel::ReadyState state) {
                    qCDebug(lcHost).noquote() << QStringLiteral("[Host] ") + label + QStringLiteral(" state: ")
                                                     + webrtc::DataChannel::toString(state);
                });
    } else if (label == DataChannelMessages::files()) {
        // A new RemoteFileTransfer is made for each files channel. Its callbacks are dropped once
        // this controller is gone or disposed.
        m_filesChannel = channel;
        QPointer<HostPageState> self(this);
        m_fileTransfer = new RemoteFileTransfer(
            [self](const QString &id, const QString &name, const QByteArray &bytes) {
                if (self && !self->m_disposed)
                    self->onFileReceived(id, name, bytes);
            },
            [self](const QString &, const QString &name, qint64 received, qint64 total) {
                if (self && !self->m_disposed)
                    self->showTransferBanner(QStringLiteral("Aliniyor: ") + name, ratio(received, total));
            },
            [self](const QString &message) {
                if (!self || self->m_disposed)
                    return;
                self->m_context.toast().show(message, ToastType::Warning);
                // Transfer errors show both a toast and a red banner that hides itself.
                self->showTransferBanner(message, std::nullopt, true, true);
            },
            this);
        connect(channel, &webrtc::DataChannel::messageReceived, this, &HostPageState::onFilesChannelMessage);
        connect(channel, &webrtc::DataChannel::binaryMessageReceived, this, [this](const QByteArray &bytes) {
            onFilesChannelMessage(DataChannelMessages::textOfBinary(bytes));
        });
    } else if (label == DataChannelMessages::clipboard()) {
        m_clipboardChannel = channel;
        connect(channel, &webrtc::DataChannel::messageReceived, this, &HostPageState::onClipboardChannelMessage);
        connect(channel, &webrtc::DataChannel::binaryMessageReceived, this, [this](const QByteArray &bytes) {
            onClipboardChannelMessage(DataChannelMessages::textOfBinary(bytes));
        });
    }
    // A label matching none of the three kinds still returns its channel, with no handlers
    // connected.
    return channel;
}

void HostPageState::onInputChannelMessage(const QString &text)
{
    if (m_disposed)
        return;
    // Control messages are consumed here first; only what is left reaches the input injector.
    if (handleViewerControlMessage(text))
        return;
    m_inputHandler->handleMessage(text);
}

bool HostPageState::handleViewerControlMessage(const QString &text)
{
    const DataChannelMessages::InputMessage message = DataChannelMessages::routeInput(text);
    switch (message.route) {
    // Keep-alives and settings messages without a payload are consumed and do nothing.
    case DataChannelMessages::InputRoute::KeepAlive:
        return true;
    case DataChannelMessages::InputRoute::Settings: {
        if (!message.settings)
            return true;
        // Tuning is reapplied even when apply fails. A failed apply returns false, so the text
        // then goes on to the input handler.
        const bool ok = m_settings.apply(*message.settings);
        optimizeOutboundVideoQuality();
        return ok;
    }
    case DataChannelMessages::InputRoute::Input:
        break;
    }
    return false;
}

void HostPageState::onFilesChannelMessage(const QString &text)
{
    if (m_disposed)
        return;
    // The message is routed by kind; the Transfer route passes the raw text on, not the parsed
    // object.
    const DataChannelMessages::FilesMessage message = DataChannelMessages::routeFiles(text);
    switch (message.route) {
    case DataChannelMessages::FilesRoute::Offer:
        onIncomingFileOffer(message.message);
        break;
    case DataChannelMessages::FilesRoute::Decision:
        onOutgoingFileDecision(message.message);
        break;
    // The announced name and size are kept for requestPasteFromPeer, which refuses while no name
    // is known.
    case DataChannelMessages::FilesRoute::ClipboardSet: {
        const auto announced = DataChannelMessages::readFileClipboardSet(message.message);
        m_peerFileName = announced.name;
        m_peerFileSize = announced.size;
        showTransferBanner(QStringLiteral("Karsi taraf panoya dosya aldi: ") + announced.name + QStringLiteral(" (")
                               + DataChannelMessages::kibText(announced.size) + QStringLiteral(" KB)"),
                           std::nullopt, false, true);
        break;
    }
    // A paste request sends the file copied with copyFileForRemotePaste, without a completion
    // callback. It is ignored when nothing has been copied.
    case DataChannelMessages::FilesRoute::PasteRequest:
        if (m_copiedFile && !m_copiedFile->name.isEmpty())
            sendFileToPeer(*m_copiedFile, {});
        break;
    case DataChannelMessages::FilesRoute::Transfer:
        if (m_fileTransfer)
            m_fileTransfer->handleMessage(text);
        break;
    }
}

void HostPageState::onClipboardChannelMessage(const QString &text)
{
    if (m_disposed)
        return;
    const std::optional<QString> received = DataChannelMessages::clipboardText(text);
    // Empty text or a repeat of the last received text is ignored. Text is also ignored when the
    // settings forbid the host from receiving, and then it is not remembered.
    if (!received || received->isEmpty() || *received == m_lastReceivedClipboard)
        return;
    if (!m_settings.hostMayReceive())
        return;
    // Storing the text as the last sent one too keeps the clipboard poll from sending it straight
    // back.
    m_lastReceivedClipboard = *received;
    m_lastSentClipboard = *received;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(*received);
}

bool HostPageState::filesChannelOpen() const
{
    // Open means the files channel exists and reports ReadyState::Open; any other state counts as
    // not ready.
    return m_filesChannel && m_filesChannel->readyState() == webrtc::DataChannel::ReadyState::Open;
}

// ---------------------------------------------------------------- clipboard

void HostPageState::startClipboardMonitor()
{
    // Starting is skipped while the timer runs, so rebuilding the peer connection does not restart
    // its interval.
    if (!m_clipboardTimer.isActive())
        m_clipboardTimer.start();
}

void HostPageState::syncClipboardIfNeeded()
{
    // Sending needs host-send permission and an open clipboard channel. Otherwise the poll does
    // nothing and the change is sent on a later tick, once allowed.
    if (m_disposed || !m_settings.hostMaySend() || !m_clipboardChannel
        || m_clipboardChannel->readyState() != webrtc::DataChannel::ReadyState::Open)
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    const QString text = clipboard->text().trimmed();
    // A received text is kept as it came (untrimmed): compare trimmed forms, or
    // " a " from the viewer would go back as "a".
    if (text.isEmpty() || text == m_lastSentClipboard.trimmed() || text == m_lastReceivedClipboard.trimmed())
        return;
    // The trimmed form is remembered, so the next tick with the same clipboard sends nothing.
    m_lastSentClipboard = text;
    m_clipboardChannel->send(DataChannelMessages::encode(DataChannelMessages::clipboardSync(text)));
}

// ---------------------------------------------------------------- recording

void HostPageState::toggleRecording()
{
    // Both recording actions only delegate; RecordingConsent checks the preconditions given to it
    // in the constructor.
    m_recordingConsent->toggle();
}

void HostPageState::requestRecordingByHost()
{
    m_recordingConsent->request();
}

// ---------------------------------------------------------------- files

double HostPageState::ratio(qint64 part, qint64 total)
{
    // Progress fraction clamped to 0..1: 50 of 200 gives 0.25, a total of zero or less gives 0,
    // and part beyond total gives 1.
    if (total <= 0)
        return 0.0;
    return qBound(0.0, double(part) / double(total), 1.0);
}

void HostPageState::setFileBusy(bool busy)
{
    // Emits fileBusyChanged only on a real change.
    if (m_fileBusy == busy)
        return;
    m_fileBusy = busy;
    emit fileBusyChanged();
}

void HostPageState::requestFilePick(std::function<void(const std::optional<QString> &)> done)
{
    // A pick still waiting is answered with nothing before the new one is stored, so each callback
    // runs exactly once.
    if (m_filePickDone)
        std::exchange(m_filePickDone, {})(std::nullopt);
    m_filePickDone = std::move(done);
    emit filePickRequested();
}

void HostPageState::answerFilePick(const QString &path)
{
    if (!m_filePickDone)
        return;
    auto done = std::exchange(m_filePickDone, {});
    QString local = path;
    if (path.startsWith(QLatin1String("file:")))
        local = QUrl(path).toLocalFile();
    done(local.isEmpty() ? std::nullopt : std::optional<QString>(local));
}

void HostPageState::answerFolderPick(const QString &folder)
{
    if (!m_folderPickDone)
        return;
    auto done = std::exchange(m_folderPickDone, {});
    QString local = folder;
    if (folder.startsWith(QLatin1String("file:")))
        local = QUrl(folder).toLocalFile();
    // A blank or whitespace-only folder counts as cancelled, but a valid one is passed on
    // untrimmed.
    done(local.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(local));
}

void HostPageState::pickAndSendFileToViewer()
{
    if (m_disposed)
        return;
    if (!filesChannelOpen()) {
        m_context.toast().show(kFilesNotReady, ToastType::Warning);
        return;
    }
    // Busy is set before the pick and cleared on every way out: cancel, an unreadable file, and
    // the end of the send.
    setFileBusy(true);
    QPointer<HostPageState> self(this);
    requestFilePick([self](const std::optional<QString> &path) {
        if (!self || self->m_disposed)
            return;
        if (!path) {
            self->setFileBusy(false);
            return;
        }
        const QFileInfo info(*path);
        if (!info.isFile() || !info.isReadable()) {
            self->m_context.toast().show(kFileUnreadable, ToastType::Error);
            self->setFileBusy(false);
            return;
        }
        // The absolute path, bare file name and byte size go out together; sendFileToPeer's done
        // clears busy.
        self->sendFileToPeer({info.absoluteFilePath(), info.fileName(), info.size()}, [self]() {
            if (self)
                self->setFileBusy(false);
        });
    });
}

void HostPageState::sendFileToPeer(const OutgoingFile &file, std::function<void()> done)
{
    // `finish` allows an empty done, so the paste path can pass none.
    auto finish = [done]() {
        if (done)
            done();
    };
    // The size limit is checked before the channel state, so an oversized file is refused even
    // with no viewer connected.
    if (file.size > m_settings.maxFileBytes) {
        m_context.toast().show(QStringLiteral("Dosya limiti asildi (") + QString::number(m_settings.maxFileMb())
                                   + QStringLiteral(" MB)."),
                               ToastType::Warning);
        return finish();
    }
    if (!filesChannelOpen()) {
        m_context.toast().show(kFilesNotReady, ToastType::Warning);
        return finish();
    }
    const QString id = RemoteFileTransfer::newTransferId();
    QPointer<HostPageState> self(this);
    // The viewer is asked to accept first; reading and sending the file starts only after an
    // acceptance.
    requestPeerFileAcceptance(file.name, file.size, id, [self, file, id, finish](bool accepted) {
        if (!self || self->m_disposed)
            return;
        if (!accepted) {
            self->m_context.toast().show(QStringLiteral("Karsi taraf dosya transferini reddetti."), ToastType::Warning);
            self->showTransferBanner(QStringLiteral("Transfer reddedildi: ") + file.name, std::nullopt, true, true);
            return finish();
        }
        self->showTransferBanner(QStringLiteral("Gonderiliyor: ") + file.name, 0.0);
        // Progress updates the banner, and completion shows a success or error banner and toast;
        // `finish` runs in both cases.
        RemoteFileTransfer::sendFileFromPath(
            file.path, self->m_filesChannel, file.name,
            [self, name = file.name](qint64 sent, qint64 total) {
                if (self && !self->m_disposed)
                    self->showTransferBanner(QStringLiteral("Gonderiliyor: ") + name, ratio(sent, total));
            },
            id,
            [self, name = file.name, finish](const QString &error) {
                if (!self || self->m_disposed)
                    return;
                if (!error.isEmpty()) {
                    const QString text = QStringLiteral("Gonderilemedi: ") + error;
                    self->m_context.toast().show(text, ToastType::Error);
                    self->showTransferBanner(text, std::nullopt, true, true);
                } else {
                    self->showTransferBanner(QStringLiteral("Transfer tamamlandi: ") + name, 1.0, false, true);
                    self->m_context.toast().show(QStringLiteral("Gonderildi: ") + name, ToastType::Success);
                }
                finish();
            },
            self);
    });
}

void HostPageState::requestPeerFileAcceptance(const QString &name, qint64 size, const QString &id,
                                              std::function<void(bool)> done)
{
    // With no open channel the offer counts as refused at once, and nothing is stored or sent.
    if (!filesChannelOpen()) {
        done(false);
        return;
    }
    auto pending = std::make_shared<PendingOffer>();
    pending->complete = std::move(done);
    m_pendingOffers.insert(id, pending);
    m_filesChannel->send(DataChannelMessages::encode(DataChannelMessages::fileOffer(id, name, size)));
    // The timer holds only a weak reference, so an offer dropped by teardownPeer does not stay
    // alive for it and its timeout does nothing.
    std::weak_ptr<PendingOffer> weak = pending;
    QTimer::singleShot(kFileOfferWaitMs, this, [weak]() {
        // No answer in time counts as a refusal; the entry stays for a late decision.
        const auto entry = weak.lock();
        if (!entry || entry->completed)
            return;
        // `completed` makes the timeout and the viewer's decision race safely: whichever comes
        // first calls `complete`, and the other finds it done.
        entry->completed = true;
        entry->complete(false);
    });
}

void HostPageState::onOutgoingFileDecision(const QJsonObject &message)
{
    // take() removes the entry, so a repeated decision for the same id finds nothing. A decision
    // arriving after the timeout removes the entry but changes no result.
    const std::shared_ptr<PendingOffer> pending = m_pendingOffers.take(DataChannelMessages::id(message));
    if (!pending || pending->completed)
        return;
    pending->completed = true;
    pending->complete(DataChannelMessages::accepted(message));
}

void HostPageState::answerIncomingOffer(const QString &id, bool accepted)
{
    // Without a files channel the answer is dropped.
    if (m_filesChannel)
        m_filesChannel->send(DataChannelMessages::encode(DataChannelMessages::fileDecision(id, accepted)));
}

void HostPageState::onIncomingFileOffer(const QJsonObject &message)
{
    const DataChannelMessages::FileOffer offer = DataChannelMessages::readFileOffer(message);
    // Offers without an id, or arriving with no files channel or transfer object, get no answer at
    // all.
    if (offer.id.isEmpty() || !m_filesChannel || !m_fileTransfer)
        return;
    // Offers above the size limit or beyond the transfer capacity are refused at once with a
    // toast, before the user is asked.
    if (offer.size > m_settings.maxFileBytes) {
        answerIncomingOffer(offer.id, false);
        m_context.toast().show(QStringLiteral("Dosya reddedildi: boyut limiti asildi."), ToastType::Warning);
        return;
    }
    if (!m_fileTransfer->canAcceptIncoming()) {
        answerIncomingOffer(offer.id, false);
        m_context.toast().show(QStringLiteral("Dosya reddedildi: ayni anda cok fazla transfer var."), ToastType::Warning);
        return;
    }
    // Auto-accepted offers save to the default location, recorded as no folder. The offer is
    // accepted only if the transfer object agrees to expect it.
    if (m_settings.autoAcceptFiles) {
        const bool accepted = m_fileTransfer->expectIncoming(offer.id, offer.size);
        if (accepted)
            m_incomingFolders.insert(offer.id, std::nullopt);
        answerIncomingOffer(offer.id, accepted);
        return;
    }
    QPointer<HostPageState> self(this);
    QPointer<RemoteFileTransfer> transfer = m_fileTransfer;
    RemoteFileTransfer::promptIncomingFile(
        m_context.toast(), offer.size, offer.name.value_or(QStringLiteral("dosya.bin")),
        [self](std::function<void(std::optional<QString>)> chosen) {
            // A folder pick that is still pending is answered with nothing before the new one
            // takes its place.
            if (!self || self->m_disposed)
                return chosen(std::nullopt);
            if (self->m_folderPickDone)
                std::exchange(self->m_folderPickDone, {})(std::nullopt);
            self->m_folderPickDone = std::move(chosen);
            emit self->folderPickRequested();
        },
        [self, transfer, offer](const RemoteFileSaveDecision &decision) {
            // The answer belongs to the connection the offer came on.
            if (!self || self->m_disposed || !transfer || transfer != self->m_fileTransfer)
                return;
            // An accepted offer can still be refused when the transfer will not expect it; the
            // chosen folder is stored only for offers really accepted.
            bool accepted = decision.accepted;
            if (accepted) {
                accepted = transfer->expectIncoming(offer.id, offer.size);
                if (accepted)
                    self->m_incomingFolders.insert(offer.id, decision.directory);
            }
            self->answerIncomingOffer(offer.id, accepted);
        });
}

void HostPageState::onFileReceived(const QString &id, const QString &name, const QByteArray &bytes)
{
    // take() removes the id's folder choice, and a missing entry means no folder.
    // m_downloadsFolder, when set, is passed as a separate fallback.
    const std::optional<QString> folder = m_incomingFolders.take(id);
    QPointer<HostPageState> self(this);
    RemoteFileSavePlatform::saveDownloadedFile(
        name, bytes, folder, this,
        [self, name](const std::optional<QString> &path, const QString &error) {
            if (!self || self->m_disposed)
                return;
            if (!error.isEmpty()) {
                const QString text = QStringLiteral("Dosya kaydedilemedi: ") + error;
                self->m_context.toast().show(text, ToastType::Error);
                self->showTransferBanner(text, std::nullopt, true, true);
                return;
            }
            // With a saved path the toast shows the full path; without one it shows only the name.
            if (path) {
                self->m_context.toast().show(QStringLiteral("Dosya alindi: ") + *path, ToastType::Success);
                self->showTransferBanner(QStringLiteral("Dosya alindi: ") + name, 1.0, false, true);
            } else {
                self->m_context.toast().show(QStringLiteral("Kaydedildi: ") + name, ToastType::Success);
                self->showTransferBanner(QStringLiteral("Kaydedildi: ") + name, 1.0, false, true);
            }
        },
        m_downloadsFolder.isEmpty() ? std::nullopt : std::optional<QString>(m_downloadsFolder));
}

void HostPageState::copyFileForRemotePaste()
{
    if (m_disposed)
        return;
    // The channel is checked before the pick and again after it, because the pick is async and the
    // viewer may leave meanwhile.
    if (!filesChannelOpen()) {
        m_context.toast().show(kFilesNotReady, ToastType::Warning);
        return;
    }
    QPointer<HostPageState> self(this);
    requestFilePick([self](const std::optional<QString> &path) {
        if (!self || self->m_disposed || !path)
            return;
        const QFileInfo info(*path);
        if (!info.isFile() || !info.isReadable()) {
            self->m_context.toast().show(kFileUnreadable, ToastType::Error);
            return;
        }
        if (!self->filesChannelOpen()) {
            self->m_context.toast().show(QStringLiteral("Dosya panoya alinamadi: ") + kFilesNotReady, ToastType::Error);
            return;
        }
        const OutgoingFile file{info.absoluteFilePath(), info.fileName(), info.size()};
        // Only the name and size are announced now. The file stays in m_copiedFile until
        // stopShare, and its bytes go out when the viewer sends a paste request.
        self->m_copiedFile = file;
        self->m_filesChannel->send(
            DataChannelMessages::encode(DataChannelMessages::fileClipboardSet(file.name, file.size)));
        self->showTransferBanner(QStringLiteral("Dosya panoya alindi: ") + file.name + QStringLiteral(" (")
                                     + DataChannelMessages::kibText(file.size) + QStringLiteral(" KB)."),
                                 std::nullopt, false, true);
        self->m_context.toast().show(QStringLiteral("Dosya panoya alindi: ") + file.name, ToastType::Info);
    });
}

void HostPageState::requestPasteFromPeer()
{
    if (m_disposed)
        return;
    if (!filesChannelOpen()) {
        m_context.toast().show(kFilesNotReady, ToastType::Warning);
        return;
    }
    // Pasting needs a file the viewer announced earlier on this connection.
    if (!m_peerFileName) {
        m_context.toast().show(QStringLiteral("Karsi tarafta panoya alinmis dosya yok."), ToastType::Warning);
        return;
    }
    m_filesChannel->send(DataChannelMessages::encode(DataChannelMessages::fileClipboardPasteRequest()));
    showTransferBanner(QStringLiteral("Yapistirma istendi: ") + *m_peerFileName);
}

// ---------------------------------------------------------------- banner

void HostPageState::showTransferBanner(const QString &text, std::optional<double> progress, bool isError, bool autoHide)
{
    if (m_disposed)
        return;
    // The timer is stopped first so that an earlier banner's auto-hide cannot clear this new one.
    m_bannerTimer.stop();
    m_bannerText = text;
    m_bannerProgress = progress;
    m_bannerIsError = isError;
    emit bannerChanged();
    if (autoHide)
        m_bannerTimer.start();
}

void HostPageState::clearBanner()
{
    // Clearing an already empty banner emits nothing.
    if (!m_bannerText && !m_bannerProgress && !m_bannerIsError)
        return;
    m_bannerText.reset();
    m_bannerProgress.reset();
    m_bannerIsError = false;
    emit bannerChanged();
}

} // namespace zuno
