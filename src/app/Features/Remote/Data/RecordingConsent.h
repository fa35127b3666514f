#pragma once

#include "webrtc/MediaStream.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace zuno::webrtc {
class MediaRecorder;
}

namespace zuno {

class ZunoToast;

// Recording of a remote session with the other side's consent, as the host
// screen and each viewer pane run it over their signaling channel: a
// "record-request" (repeated once after kRetryMs while unanswered), the peer's
// "record-decision", the local recording and "record-state" notices; and the
// other way round, the confirmation dialog for the peer's request and our answer.
//
// Both sides run the same flow; what differs comes in through Side (texts, the
// "by" value, the file name) and Hooks (how to send, whether the owner is still
// there, which stream is recorded, why a request cannot go out now).
//
// Ownership: a child of its controller. Hooks are never called from the
// destructor, so the owner may go before this object. The recorder of a
// finished recording is let go to finish its file on its own. Threading: UI
// thread only.
class RecordingConsent : public QObject {
    Q_OBJECT
public:
    static constexpr int kRetryMs = 3000;

    struct Side {
        QString by;             // "host" or "viewer": the "by" field of every message sent
        QString requestMessage; // "message" of the first "record-request"
        QString refusalReason;  // "reason" when we refuse the peer's request
        QString noStreamError;  // start failure without a video track to record
        QString filePrefix;     // recording file name before its time stamp
        QString logPrefix;      // "[Host] ", "[Viewer] "
    };

    struct Hooks {
        // False once the owner is going away: nothing more is shown, asked or started.
        std::function<bool()> alive;
        // Sends one message on the owner's signaling channel.
        std::function<void(const QJsonObject &message)> send;
        // The stream to record; read again before each start attempt.
        std::function<webrtc::MediaStreamPtr()> stream;
        // A warning text when our own request cannot go out now, else empty.
        std::function<QString()> requestBlocker;
    };

    RecordingConsent(Side side, Hooks hooks, ZunoToast &toast, QObject *parent = nullptr);
    ~RecordingConsent() override;

    bool recording() const { return m_recording; }
    bool requestPending() const { return m_requestPending; }
    // The file of the last recording that started; empty before the first.
    QString recordingPath() const { return m_recordingPath; }
    // Where files are written; empty: the recorder's default folder.
    void setFolder(const QString &folder) { m_folder = folder; }

    // The record button: nothing while a request is pending; stops a running
    // recording (telling the peer); otherwise asks the peer.
    void toggle();
    // Asks the peer for consent, unless a request is pending, a recording runs
    // or the owner's blocker gives a reason (shown as a warning).
    void request();
    // A "record-request" of the peer: the user confirms or refuses, the peer gets the answer.
    void handleRequest(const QJsonObject &message);
    // The peer's "record-decision" for our pending request; others are ignored.
    void handleDecision(const QJsonObject &message);

    enum class StopNotice { Silent, TellPeer };
    // Ends a running recording without a toast; TellPeer also sends "record-state"
    // "stopped" when one ran (even while the owner goes away).
    void stop(StopNotice notice);
    // Forgets a pending request; its repetition does not go out.
    void cancelRequest();

signals:
    void recordingChanged();
    void requestPendingChanged();

private:
    bool alive() const { return m_hooks.alive(); }
    void sendRequest(const QString &requestId, bool retry);
    void sendState(const QString &state);
    void startLocalRecording(std::function<void(const QString &error)> done);
    void tryRecorder(int attempt, const QString &path, const QString &lastError,
                     std::function<void(const QString &error)> done);
    void stopLocalRecording();

    const Side m_side;
    const Hooks m_hooks;
    ZunoToast &m_toast;

    QPointer<webrtc::MediaRecorder> m_recorder;
    bool m_recording = false;
    bool m_requestPending = false;
    std::optional<QString> m_pendingRequestId;
    int m_requestRetries = 0;
    QString m_folder;
    QString m_recordingPath;
};

} // namespace zuno
