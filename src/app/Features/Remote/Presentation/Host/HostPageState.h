#pragma once

#include "DesktopScreenSelectDialogState.h"
#include "Features/Remote/Data/FileTransfer.h"
#include "Features/Remote/Data/HostRuntimeSettings.h"
#include "Features/Remote/Data/RecordingConsent.h"
#include "Features/Remote/Data/SignalingIceCandidate.h"
#include "ScreenCaptureHelper.h"
#include "webrtc/DataChannel.h"
#include "webrtc/DesktopCapturer.h"
#include "webrtc/MediaStream.h"
#include "webrtc/PeerConnection.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace zuno {

class AppContext;
class InputHandler;
class MacosInputInjector;
class RemoteSignalingChannel;
class RemoteSignalingService;

// Controller of the host screen: shares this computer's screen with one viewer at
// a time. It creates the session, keeps the signaling channel, asks the user to
// approve a viewer and to choose a screen or window, builds the peer connection as
// the offering side with its four data channels, and runs the session features
// (runtime settings, clipboard, recording, files) until the share stops.
//
// Ownership: owns its signaling channel, peer connection, channels, capture
// stream, recording (RecordingConsent) and file transfer; destroying it stops the share (the session
// stays on the service). Threading: UI thread only; every asynchronous step
// checks afterwards that the controller still exists and that the share it
// belongs to is still the current one.
//
// Dialogs are requested through signals and answered through invokable methods,
// so the screen (or a test) supplies them: the approval dialog
// (connectionRequestDialogRequested / decideConnection), the screen picker
// (screenPicker), the file picker (filePickRequested / answerFilePick) and the
// folder chooser of an accepted file (folderPickRequested / answerFolderPick).
class HostPageState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool hasSession READ hasSession NOTIFY sessionChanged)
    Q_PROPERTY(QString code READ code NOTIFY sessionChanged)
    Q_PROPERTY(QString password READ password NOTIFY sessionChanged)
    Q_PROPERTY(bool sharing READ sharing NOTIFY sharingChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
    Q_PROPERTY(bool approvalDialogOpen READ approvalDialogOpen NOTIFY approvalDialogOpenChanged)
    Q_PROPERTY(QObject *screenPicker READ screenPickerObject NOTIFY screenPickerChanged)
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    Q_PROPERTY(bool recordRequestPending READ recordRequestPending NOTIFY recordingChanged)
    Q_PROPERTY(bool fileBusy READ fileBusy NOTIFY fileBusyChanged)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY bannerChanged)
    Q_PROPERTY(QVariant bannerProgress READ bannerProgressValue NOTIFY bannerChanged)
    Q_PROPERTY(bool bannerIsError READ bannerIsError NOTIFY bannerChanged)
public:
    static QString idleStatus() { return QStringLiteral("Paylasima baslamak icin oturum olusturun."); }
    static QString hostKeyPreference() { return QStringLiteral("zuno_remote_host_key"); }
    static constexpr int kRecordRetryMs = RecordingConsent::kRetryMs;
    static constexpr int kFileOfferWaitMs = 15000;
    static constexpr int kBannerHideMs = 4000;
    static constexpr int kClipboardPollMs = 500;

    // How the chosen source becomes a stream (tests swap in a test picture).
    using CaptureFunction = std::function<void(const webrtc::DesktopCaptureSource &source, double frameRate,
                                               QObject *context, ScreenCaptureHelper::Done done)>;

    explicit HostPageState(AppContext &context, QObject *parent = nullptr);
    ~HostPageState() override;

    // --- the screen's actions ---
    Q_INVOKABLE void createSession();
    Q_INVOKABLE void refreshCredentials();
    // The user's confirmed stop: ends the share and the session.
    Q_INVOKABLE void stop() { stopShare(true); }
    // Answer of the connection-request dialog; an empty reason means none.
    Q_INVOKABLE void decideConnection(bool approved, const QString &reason = {});
    // The dialog closed without an answer (refused with the default reason).
    Q_INVOKABLE void dismissConnectionDialog();
    // Recording tile: stops a running recording, otherwise asks the viewer.
    Q_INVOKABLE void toggleRecording();
    Q_INVOKABLE void requestRecordingByHost();
    Q_INVOKABLE void pickAndSendFileToViewer();
    Q_INVOKABLE void copyFileForRemotePaste();
    Q_INVOKABLE void requestPasteFromPeer();
    // File and folder choosers: a local path or file URL; empty: cancelled.
    Q_INVOKABLE void answerFilePick(const QString &path);
    Q_INVOKABLE void answerFolderPick(const QString &folder);

    // --- state ---
    QString status() const { return m_status; }
    bool hasSession() const { return m_sessionId.has_value(); }
    QString sessionId() const { return m_sessionId.value_or(QString()); }
    QString code() const { return m_code.value_or(QString()); }
    QString password() const { return m_password.value_or(QString()); }
    bool sharing() const { return m_sharing; }
    bool connected() const { return m_connected; }
    bool approvalDialogOpen() const { return m_approvalDialogOpen; }
    DesktopScreenSelectDialogState *screenPicker() const { return m_screenPicker; }
    QObject *screenPickerObject() const;
    bool recording() const { return m_recordingConsent->recording(); }
    bool recordRequestPending() const { return m_recordingConsent->requestPending(); }
    bool fileBusy() const { return m_fileBusy; }
    QString bannerText() const { return m_bannerText.value_or(QString()); }
    bool bannerVisible() const { return m_bannerText.has_value(); }
    std::optional<double> bannerProgress() const { return m_bannerProgress; }
    QVariant bannerProgressValue() const { return m_bannerProgress ? QVariant(*m_bannerProgress) : QVariant(); }
    bool bannerIsError() const { return m_bannerIsError; }
    const HostRuntimeSettings &runtimeSettings() const { return m_settings; }
    webrtc::PeerConnection *peerConnection() const { return m_peerConnection; }
    webrtc::MediaStreamPtr localStream() const { return m_localStream; }
    webrtc::DesktopCapturer *capturer();
    QString recordingPath() const { return m_recordingConsent->recordingPath(); }
    int queuedSignalCount() const { return int(m_queuedSignals.size()); }

    // --- configuration ---
    // Extra options merged into every peer connection's configuration (tests:
    // {"localAddresses": ["127.0.0.1"]}).
    void setPeerConnectionOptions(const QVariantMap &options) { m_peerConnectionOptions = options; }
    void setCaptureFunction(CaptureFunction capture) { m_capture = std::move(capture); }
    // Where received files go when the user picks no folder (default: the
    // system's downloads folder, under "ZunoTransfers").
    void setDownloadsFolder(const QString &folder) { m_downloadsFolder = folder; }
    // Where recordings are written (default: the recorder's own folder).
    void setRecordingFolder(const QString &folder) { m_recordingConsent->setFolder(folder); }

signals:
    void statusChanged();
    void sessionChanged();
    void sharingChanged();
    void connectedChanged();
    void approvalDialogOpenChanged();
    void connectionRequestDialogRequested(const QString &code);
    void screenPickerChanged();
    void recordingChanged();
    void fileBusyChanged();
    void bannerChanged();
    void filePickRequested();
    void folderPickRequested();
    // Every signaling message sent, for the screen's log and tests.
    void signalSent(const QJsonObject &message);

private:
    struct OutgoingFile {
        QString path; // read chunk by chunk; never held whole
        QString name;
        qint64 size = 0;
    };
    struct PendingOffer {
        std::function<void(bool)> complete;
        bool completed = false;
    };
    struct Decision {
        bool approved = false;
        std::optional<QString> reason;
    };

    // Session.
    QString getOrCreateHostKey();
    void ensureSignalConnected(std::function<void(const std::optional<QString> &error)> done);
    void setStatus(const QString &status);
    void setSharing(bool sharing);
    void setConnected(bool connected);
    void sendSignal(const QJsonObject &message);
    void report(const QString &level, const QString &message, const QList<std::pair<QString, QVariant>> &extra = {});

    // Signaling.
    void onSignal(const QJsonObject &message);
    void handleHostSignal(const QJsonObject &message);
    void drainQueuedHostSignals();
    void handleConnectionRequest(const QJsonObject &message);
    void approve(bool silent);

    // Share.
    void startShare();
    void showScreenPicker(std::function<void(const std::optional<webrtc::DesktopCaptureSource> &)> done);
    void ensureRtcConfig(std::function<void(const QString &error)> done);
    bool buildPeerConnectionAndOffer(quint64 generation, bool drainQueue);
    void continueShareWithNewPeer();
    void failShare(const QString &error);
    void applyAnswer(const QString &sdp);
    void applyIce(const SignalingIceCandidate &candidate);
    void onIceConnectionState(int state);
    void followTargetRect();
    void teardownPeer();
    void stopShare(bool resetUi);
    void optimizeOutboundVideoQuality();

    // Channels.
    webrtc::DataChannel *createChannel(const QString &label);
    void onInputChannelMessage(const QString &text);
    bool handleViewerControlMessage(const QString &text);
    void onFilesChannelMessage(const QString &text);
    void onClipboardChannelMessage(const QString &text);
    bool filesChannelOpen() const;

    // Clipboard.
    void startClipboardMonitor();
    void syncClipboardIfNeeded();

    // Files.
    void requestFilePick(std::function<void(const std::optional<QString> &path)> done);
    void sendFileToPeer(const OutgoingFile &file, std::function<void()> done);
    void requestPeerFileAcceptance(const QString &name, qint64 size, const QString &id, std::function<void(bool)> done);
    void onOutgoingFileDecision(const QJsonObject &message);
    void onIncomingFileOffer(const QJsonObject &message);
    void answerIncomingOffer(const QString &id, bool accepted);
    void onFileReceived(const QString &id, const QString &name, const QByteArray &bytes);
    void showTransferBanner(const QString &text, std::optional<double> progress = std::nullopt, bool isError = false,
                            bool autoHide = false);
    void clearBanner();
    void setFileBusy(bool busy);
    static double ratio(qint64 part, qint64 total);

    AppContext &m_context;
    std::shared_ptr<RemoteSignalingService> m_signalingService;
    RemoteSignalingChannel *m_signaling = nullptr;
    MacosInputInjector *m_injector = nullptr;
    std::unique_ptr<InputHandler> m_inputHandler;
    webrtc::DesktopCapturer *m_capturer = nullptr;
    bool m_disposed = false;
    quint64 m_shareGeneration = 0;

    QPointer<webrtc::PeerConnection> m_peerConnection;
    QPointer<webrtc::DataChannel> m_inputReliableChannel;
    QPointer<webrtc::DataChannel> m_inputRealtimeChannel;
    QPointer<webrtc::DataChannel> m_filesChannel;
    QPointer<webrtc::DataChannel> m_clipboardChannel;
    QPointer<RemoteFileTransfer> m_fileTransfer;
    webrtc::MediaStreamPtr m_localStream;
    QMetaObject::Connection m_targetRectConnection;
    bool m_targetRectSet = false;
    std::optional<QJsonObject> m_rtcConfig;
    QVariantMap m_peerConnectionOptions;
    CaptureFunction m_capture;
    QPointer<DesktopScreenSelectDialogState> m_screenPicker;

    std::optional<QString> m_hostKey;
    std::optional<QString> m_sessionId;
    std::optional<QString> m_code;
    std::optional<QString> m_password;
    QString m_resumeToken; // given to the viewer last approved; empty: none
    bool m_sharing = false;
    bool m_connected = false;
    QString m_status = idleStatus();
    bool m_approvalDialogOpen = false;
    std::function<void(const std::optional<Decision> &)> m_approvalDone;
    bool m_answerApplied = false;
    bool m_answerInFlight = false;
    QSet<QString> m_appliedIceKeys;
    QList<SignalingIceCandidate> m_pendingIce;
    QSet<QString> m_pendingIceKeys;
    QList<QJsonObject> m_queuedSignals;

    HostRuntimeSettings m_settings;

    QTimer m_clipboardTimer;
    QString m_lastSentClipboard;
    QString m_lastReceivedClipboard;

    RecordingConsent *m_recordingConsent = nullptr;

    bool m_fileBusy = false;
    QHash<QString, std::shared_ptr<PendingOffer>> m_pendingOffers;
    QHash<QString, std::optional<QString>> m_incomingFolders;
    std::optional<OutgoingFile> m_copiedFile;
    std::optional<QString> m_peerFileName;
    qint64 m_peerFileSize = 0;
    std::function<void(const std::optional<QString> &)> m_filePickDone;
    std::function<void(std::optional<QString>)> m_folderPickDone;
    QString m_downloadsFolder;

    std::optional<QString> m_bannerText;
    std::optional<double> m_bannerProgress;
    bool m_bannerIsError = false;
    QTimer m_bannerTimer;
};

} // namespace zuno
