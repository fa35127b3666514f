#pragma once

#include "ViewerInputCapture.h"
#include "ViewerSessionCommandBus.h"
#include "ViewerSessionPlatform.h"
#include "ViewerSessionSettings.h"

#include "Features/Remote/Data/RecordingConsent.h"
#include "Features/Remote/Data/SignalingIceCandidate.h"
#include "webrtc/MediaStream.h"
#include "webrtc/RtcTypes.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace zuno::webrtc {
class DataChannel;
class PeerConnection;
} // namespace zuno::webrtc

namespace zuno {

class AppContext;
struct ViewerDetachedSession;
class RemoteSignalingChannel;
class RemoteSignalingService;
class RemoteFileTransfer;

// Fixed inputs of one viewer session pane.
struct ViewerSessionPaneInputs {
    QString id;       // workspace entry id; keys the settings and the commands
    QString code;     // the host's session code, digits only
    QString password; // never logged
    // The pane continues an approved session (moved into or out of a detached window).
    bool silentReconnect = false;
    // The host's proof of that approval, sent with every silent request.
    QString resumeToken;
    ViewerSessionSettingsPtr settings; // none: the defaults

    // A session handed over from another window continues silently, with the
    // token it carried, on the default settings.
    static ViewerSessionPaneInputs fromDetachedSession(const ViewerDetachedSession &session);
    // The view's arguments: "id", "code", "password", "silentReconnect",
    // "resumeToken" and "settings" (a QVariant holding a ViewerSessionSettingsPtr;
    // anything else means the defaults).
    static ViewerSessionPaneInputs fromArguments(const QVariantMap &args);
};

// Controller of one viewer session: validation, signaling, the answering
// peer connection with the host's four data channels, input capture, keep-
// alive, automatic reconnection, clipboard, recording and files. The pane's
// QML only shows its properties and forwards pointer and key events.
//
// Every asynchronous step re-checks after its wait that the pane is still
// shown (not disposed) and that it still belongs to the current connection
// attempt; stale completions end quietly. UI thread only.
class ViewerSessionPaneState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString sessionEntryId READ sessionEntryId CONSTANT)
    Q_PROPERTY(QString code READ code CONSTANT)
    Q_PROPERTY(bool connecting READ connecting NOTIFY stateChanged)
    Q_PROPERTY(bool ended READ ended NOTIFY stateChanged)
    Q_PROPERTY(bool streaming READ streaming NOTIFY stateChanged)
    Q_PROPERTY(bool approved READ approved NOTIFY stateChanged)
    Q_PROPERTY(bool reconnecting READ reconnecting NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(bool waitingBeforeStream READ isWaitingBeforeStream NOTIFY stateChanged)
    Q_PROPERTY(bool silentReconnect READ silentReconnect NOTIFY stateChanged)
    Q_PROPERTY(QObject *remoteVideoTrack READ remoteVideoTrackObject NOTIFY remoteStreamChanged)
    Q_PROPERTY(bool fitContain READ fitContain NOTIFY settingsApplied)
    Q_PROPERTY(bool showRemoteCursor READ showRemoteCursor NOTIFY settingsApplied)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY bannerChanged)
    Q_PROPERTY(double bannerProgress READ bannerProgress NOTIFY bannerChanged) // -1: indeterminate
    Q_PROPERTY(bool bannerError READ bannerError NOTIFY bannerChanged)
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    Q_PROPERTY(bool filePickBusy READ filePickBusy NOTIFY filePickBusyChanged)
public:
    static constexpr int kInputQueueLimit = 400;
    static constexpr int kReconnectDelayMs = 2000;
    static constexpr int kClipboardPollMs = 500;
    static constexpr int kRecordRetryMs = RecordingConsent::kRetryMs;
    static constexpr int kFileOfferTimeoutMs = 15000;
    static constexpr int kBannerHideMs = 4000;
    static constexpr qint64 kPasteRequestIntervalMs = 900;

    // `bus` may be null (no external commands). `platform` null: the desktop's.
    ViewerSessionPaneState(AppContext &context, ViewerSessionPaneInputs inputs, ViewerSessionCommandBus *bus = nullptr,
                           std::shared_ptr<ViewerSessionPlatform> platform = {}, QObject *parent = nullptr);
    ~ViewerSessionPaneState() override;

    // Merged into the ICE configuration of every peer connection (for example
    // {"localAddresses": ["127.0.0.1"]}). Set before start().
    void setRtcConfigurationOverrides(const QVariantMap &overrides) { m_rtcOverrides = overrides; }

    // Runs the first connection attempt.
    Q_INVOKABLE void start();
    // The pane goes away: timers stop, the session is stopped without waiting,
    // nothing is shown any more. Also done by the destructor.
    Q_INVOKABLE void dispose();
    // A new settings record for this session (none: the defaults). Re-applied
    // and sent to the host when it is another instance than the current one.
    void setSettings(ViewerSessionSettingsPtr settings);
    // The same for the view: a QVariant holding a ViewerSessionSettingsPtr, or
    // anything else (undefined) for the defaults.
    Q_INVOKABLE void setSettingsValue(const QVariant &settings);
    static ViewerSessionSettingsPtr settingsFromValue(const QVariant &settings);
    // "Sekmeyi Kapat" on the ended screen.
    Q_INVOKABLE void requestClose() { emit closeRequested(); }

    // --- video area (called by the view with local coordinates) ---
    Q_INVOKABLE void setVideoGeometry(double viewWidth, double viewHeight, int videoWidth, int videoHeight);
    Q_INVOKABLE void pointerMoved(double dx, double dy, double x, double y);
    Q_INVOKABLE void pointerPressed(double x, double y, int buttons);
    Q_INVOKABLE void pointerReleased(double x, double y, int buttons);
    // Qt wheel deltas (angle and pixel deltas as the event gives them).
    Q_INVOKABLE void wheelTurned(int angleDx, int angleDy, int pixelDx, int pixelDy);
    // True when consumed.
    Q_INVOKABLE bool keyEvent(int qtKey, int modifiers, const QString &text, quint32 nativeVirtualKey, bool press,
                              bool autoRepeat);
    bool handleKey(const ViewerKeyInput &key) { return m_input->handleKey(key); }
    Q_INVOKABLE void focusLost() { m_input->handleFocusLost(); }
    ViewerInputCapture &inputCapture() { return *m_input; }

    // --- state ---
    QString sessionEntryId() const { return m_inputs.id; }
    QString code() const { return m_inputs.code; }
    bool connecting() const { return m_connecting; }
    bool ended() const { return m_ended; }
    bool streaming() const { return m_streaming; }
    bool approved() const { return m_approved; }
    bool reconnecting() const { return m_reconnecting; }
    QString statusText() const { return m_statusText; }
    std::optional<QString> sessionId() const { return m_sessionId; }
    bool isWaitingBeforeStream() const;
    // The pane asks for a silent continuation: moved between windows, or
    // approved once and now reconnecting.
    bool silentReconnect() const { return m_inputs.silentReconnect || m_approved; }
    // The token of the host's last approval (for a move to another window).
    QString resumeToken() const { return m_resumeToken; }
    // The session as it moves to another window: id, code, password and the token.
    ViewerDetachedSession detachedSession() const;
    QObject *remoteVideoTrackObject() const;
    webrtc::MediaStreamPtr remoteStream() const { return m_remoteStream; }
    bool fitContain() const { return m_work.fitContain; }
    bool showRemoteCursor() const { return m_work.showRemoteCursor; }
    const ViewerSessionWorkingCopies &workingCopies() const { return m_work; }
    ViewerSessionSettingsPtr effectiveSettings() const;
    QString bannerText() const { return m_bannerText; }
    double bannerProgress() const { return m_bannerProgress.value_or(-1.0); }
    bool bannerError() const { return m_bannerError; }
    bool recording() const { return m_recordingConsent->recording(); }
    bool recordRequestPending() const { return m_recordingConsent->requestPending(); }
    bool filePickBusy() const { return m_filePickBusy; }
    int reliableQueueSize() const { return int(m_reliableQueue.size()); }
    int realtimeQueueSize() const { return int(m_realtimeQueue.size()); }
    // Keep-alive period in ms, 0 when off.
    int keepAliveIntervalMs() const;
    webrtc::PeerConnection *peerConnection() const { return m_pc; }
    int pendingIceCount() const { return int(m_pendingIce.size()); }
    int appliedIceCount() const { return int(m_appliedIceKeys.size()); }

    // --- operations (public so that the workspace and tests can drive them) ---
    void sendReliableInput(const QString &text);
    void sendRealtimeInput(const QString &text);
    void handleExternalCommand(const ViewerSessionCommandEvent &event);
    // The peer connection's ICE state handler.
    void onIceConnectionState(webrtc::IceConnectionState state);
    // Ctrl+V on the video area; true when a request went out.
    bool requestPasteFromPeerByShortcut();
    void copyFileForRemotePaste();

signals:
    void stateChanged();
    void remoteStreamChanged();
    void settingsApplied();
    void bannerChanged();
    void recordingChanged();
    void filePickBusyChanged();
    void closeRequested();
    // The desktop platform asks the view for a file (answer with answerFilePick).
    void filePickRequested();

public slots:
    // The view's file dialog answered: a local file URL, or empty when cancelled.
    void answerFilePick(const QUrl &file);

private:
    bool shown() const { return !m_disposed; }
    bool current(quint64 attempt) const { return shown() && attempt == m_attempt; }
    void setStatus(const QString &text);
    void setFlags(std::optional<bool> connecting, std::optional<bool> ended);
    void toast(const QString &message, int type);
    void report(const QString &level, const QString &message, const std::optional<QString> &stack = {});

    // Connection.
    void connectAttempt();
    void failAttempt(quint64 attempt, const QString &error);
    void createPeerConnection(const QJsonObject &rtcConfig);
    void onSignal(const QJsonObject &message);
    void applyOfferFlow(const QString &sdp);
    void applyIce(const SignalingIceCandidate &candidate);
    void onTrack(const webrtc::MediaStreamPtr &stream);
    void attachStream(const webrtc::MediaStreamPtr &stream);
    void onDataChannel(webrtc::DataChannel *channel);
    void onReliableOpen();
    void flushPendingInput();
    void flushPendingRealtimeInput();
    void sendHostCursorVisibilityCommand();
    void sendRuntimeSessionSettingsCommand();
    void restartKeepAliveTimer();
    void applySessionSettings(const ViewerSessionSettingsPtr &settings, bool pushHostCursorCommand);
    void applyAudioState();
    void attemptAutoReconnect();
    void stopSession(std::function<void()> done = {});
    void sendSignal(const QJsonObject &message);

    // Clipboard.
    void startClipboardMonitor();
    void syncClipboardIfNeeded();
    void onClipboardMessage(const QString &text);

    // Files.
    void pickAndSendFile();
    // `finished` runs when the transfer has ended one way or another.
    void sendFileBytesToPeer(const QByteArray &bytes, const QString &name, std::function<void()> finished = {});
    // done(true/false): the host's answer (no answer in time: false);
    // done(none): the session stopped first.
    void requestPeerFileAcceptance(const QString &name, qint64 size, const QString &transferId,
                                   std::function<void(std::optional<bool>)> done);
    void onFilesMessage(const QString &text);
    void onOutgoingFileDecision(const QJsonObject &message);
    void onIncomingFileOffer(const QJsonObject &message);
    void onFileReceived(const QString &id, const QString &name, const QByteArray &bytes);
    void sendCopiedFileToPeer();
    bool filesChannelOpen() const;
    void showTransferBanner(const QString &text, bool autoHide = false, bool isError = false,
                            std::optional<double> progress = std::nullopt);
    void clearBanner();

    AppContext &m_context;
    ViewerSessionPaneInputs m_inputs;
    std::shared_ptr<RemoteSignalingService> m_service;
    std::shared_ptr<ViewerSessionPlatform> m_platform;
    QPointer<ViewerSessionCommandBus> m_bus;
    RemoteSignalingChannel *m_signaling = nullptr;
    ViewerInputCapture *m_input = nullptr;
    QVariantMap m_rtcOverrides;

    bool m_started = false;
    bool m_disposed = false;
    quint64 m_attempt = 0;

    bool m_connecting = true;
    bool m_ended = false;
    bool m_streaming = false;
    bool m_approved = false;
    bool m_remoteDescriptionSet = false;
    bool m_offerInFlight = false;     // an offer is being applied; a second one waits its turn
    bool m_lastRequestSilent = false; // the current attempt asked for a silent continuation
    bool m_reconnecting = false;
    QString m_statusText = QStringLiteral("Baglaniyor...");
    std::optional<QString> m_sessionId;
    QString m_resumeToken;

    webrtc::PeerConnection *m_pc = nullptr;
    QPointer<webrtc::DataChannel> m_reliable;
    QPointer<webrtc::DataChannel> m_realtime;
    QPointer<webrtc::DataChannel> m_files;
    QPointer<webrtc::DataChannel> m_clipboard;
    RemoteFileTransfer *m_fileTransfer = nullptr;
    webrtc::MediaStreamPtr m_remoteStream;
    webrtc::MediaStreamPtr m_pendingStream;
    QSet<QString> m_appliedIceKeys;
    QList<SignalingIceCandidate> m_pendingIce;
    QSet<QString> m_pendingIceKeys;
    std::deque<QString> m_reliableQueue;
    std::deque<QString> m_realtimeQueue;
    QTimer *m_keepAlive = nullptr;

    ViewerSessionSettingsPtr m_settings; // the input as given (none: defaults)
    ViewerSessionSettingsPtr m_defaults; // one instance, so that "no record" twice is no change
    ViewerSessionSettingsPtr m_effective;
    ViewerSessionWorkingCopies m_work;

    // Clipboard.
    QString m_lastClipboardSent;
    QString m_lastClipboardReceived;
    QTimer *m_clipboardPoll = nullptr;

    RecordingConsent *m_recordingConsent = nullptr;

    // Files.
    bool m_filePickBusy = false;
    std::function<void(std::optional<ViewerPickedFile>)> m_pendingPick;
    QHash<QString, std::function<void(std::optional<bool>)>> m_pendingOutgoingOffers;
    QHash<QString, std::optional<QString>> m_incomingSaveTargets;
    std::optional<QByteArray> m_copiedFileBytes;
    QString m_copiedFileName;
    qint64 m_copiedFileSize = 0;
    std::optional<QString> m_hostClipboardFileName;
    qint64 m_hostClipboardFileSize = 0;
    std::optional<qint64> m_lastPasteRequestAt;
    QElapsedTimer m_monotonic;

    QString m_bannerText;
    std::optional<double> m_bannerProgress;
    bool m_bannerError = false;
    QTimer *m_bannerTimer = nullptr;
};

} // namespace zuno
