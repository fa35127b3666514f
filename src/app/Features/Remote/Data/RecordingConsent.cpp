#include "RecordingConsent.h"

#include "Features/Remote/Data/SignalingMessageReader.h"
#include "Shared/Widgets/ZunoToast.h"
#include "webrtc/MediaRecorder.h"

#include <QDateTime>
#include <QDir>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QTimer>

#include <chrono>

namespace {
Q_LOGGING_CATEGORY(lcRecording, "zuno.remote.recording")
}

namespace zuno {

RecordingConsent::RecordingConsent(Side side, Hooks hooks, ZunoToast &toast, QObject *parent)
    : QObject(parent)
    , m_side(std::move(side))
    , m_hooks(std::move(hooks))
    , m_toast(toast)
{
}

// Recorders still starting are children and go with this object; a stopped
// one was let go already and finishes its file on its own.
RecordingConsent::~RecordingConsent() = default;

void RecordingConsent::toggle()
{
    if (m_requestPending)
        return;
    if (m_recording) {
        stopLocalRecording();
        if (alive()) {
            sendState(QStringLiteral("stopped"));
            m_toast.show(QStringLiteral("Kayit durduruldu."), ToastType::Info);
        }
        return;
    }
    request();
}

void RecordingConsent::request()
{
    if (!alive() || m_requestPending || m_recording)
        return;
    if (const QString blocker = m_hooks.requestBlocker ? m_hooks.requestBlocker() : QString(); !blocker.isEmpty()) {
        m_toast.show(blocker, ToastType::Warning);
        return;
    }
    using namespace std::chrono;
    const QString id = QString::number(qint64(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()));
    m_pendingRequestId = id;
    m_requestPending = true;
    m_requestRetries = 0;
    emit requestPendingChanged();
    sendRequest(id, false);
    m_toast.show(QStringLiteral("Kayit izni bekleniyor..."), ToastType::Info);
}

void RecordingConsent::sendRequest(const QString &requestId, bool retry)
{
    m_hooks.send({{QStringLiteral("type"), QStringLiteral("record-request")},
                  {QStringLiteral("requestId"), requestId},
                  {QStringLiteral("by"), m_side.by},
                  {QStringLiteral("message"), retry ? QStringLiteral("Kayit izni tekrar istendi.") : m_side.requestMessage}});
    if (retry)
        return;
    // One repetition only, and no time-out: an unanswered request stays pending.
    QTimer::singleShot(kRetryMs, this, [this, requestId]() {
        if (!alive() || !m_requestPending || m_pendingRequestId != requestId || m_requestRetries >= 1)
            return;
        ++m_requestRetries;
        sendRequest(requestId, true);
    });
}

void RecordingConsent::sendState(const QString &state)
{
    m_hooks.send({{QStringLiteral("type"), QStringLiteral("record-state")},
                  {QStringLiteral("state"), state},
                  {QStringLiteral("by"), m_side.by}});
}

void RecordingConsent::cancelRequest()
{
    const bool changed = m_requestPending;
    m_requestPending = false;
    m_pendingRequestId.reset();
    m_requestRetries = 0;
    if (changed)
        emit requestPendingChanged();
}

void RecordingConsent::handleDecision(const QJsonObject &message)
{
    const QString requestId = SignalingMessageReader::text(message, QStringLiteral("requestId")).value_or(QString());
    if (!m_requestPending || requestId != m_pendingRequestId)
        return;
    cancelRequest();
    if (!alive())
        return;
    if (!SignalingMessageReader::isApproved(message)) {
        m_toast.show(SignalingMessageReader::textOr(message, QStringLiteral("reason"),
                                                    QStringLiteral("Karsi taraf kaydi reddetti.")),
                     ToastType::Warning);
        return;
    }
    QPointer<RecordingConsent> self(this);
    startLocalRecording([self](const QString &error) {
        if (!self || !self->alive())
            return;
        if (!error.isEmpty()) {
            self->m_toast.show(QStringLiteral("Kayit baslatilamadi: ") + error, ToastType::Error);
            return;
        }
        self->sendState(QStringLiteral("started"));
        self->m_toast.show(QStringLiteral("Kayit basladi."), ToastType::Success);
    });
}

void RecordingConsent::handleRequest(const QJsonObject &message)
{
    const QString requestId = SignalingMessageReader::text(message, QStringLiteral("requestId")).value_or(QString());
    if (requestId.isEmpty())
        return;
    QPointer<RecordingConsent> self(this);
    m_toast.confirm(
        QStringLiteral("Kayit Onayi"), QStringLiteral("Karsi taraf oturumu kayda almak istiyor. Onayliyor musunuz?"),
        QStringLiteral("record"), QStringLiteral("Evet"), false,
        [self, requestId](std::optional<bool> answer) {
            if (!self || !self->alive())
                return;
            const bool approved = answer.value_or(false);
            self->m_hooks.send({{QStringLiteral("type"), QStringLiteral("record-decision")},
                                {QStringLiteral("requestId"), requestId},
                                {QStringLiteral("approved"), approved},
                                {QStringLiteral("by"), self->m_side.by},
                                {QStringLiteral("reason"), approved ? QJsonValue(QJsonValue::Null)
                                                                    : QJsonValue(self->m_side.refusalReason)}});
            // The peer records on its own computer; nothing starts here.
            if (approved)
                self->m_toast.show(QStringLiteral("Kayit talebi onaylandi."), ToastType::Success);
        },
        QStringLiteral("Hayir"));
}

void RecordingConsent::stop(StopNotice notice)
{
    const bool wasRecording = m_recording;
    stopLocalRecording();
    if (wasRecording && notice == StopNotice::TellPeer)
        sendState(QStringLiteral("stopped"));
}

void RecordingConsent::startLocalRecording(std::function<void(const QString &)> done)
{
    if (m_recording) {
        done({});
        return;
    }
    const webrtc::MediaStreamPtr stream = m_hooks.stream();
    if (!stream || stream->getVideoTracks().isEmpty()) {
        done(m_side.noStreamError);
        return;
    }
    const QString name = m_side.filePrefix + QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".webm");
    const QString path = m_folder.isEmpty() ? name : QDir(m_folder).filePath(name);
    tryRecorder(0, path, {}, std::move(done));
}

void RecordingConsent::tryRecorder(int attempt, const QString &path, const QString &lastError,
                                   std::function<void(const QString &)> done)
{
    // A stream that went away meanwhile ends the attempts with the last error.
    const webrtc::MediaStreamPtr stream = m_hooks.stream();
    if (attempt >= 3 || !stream || stream->getVideoTracks().isEmpty()) {
        done(lastError.isEmpty() ? QStringLiteral("Recorder start unsupported") : lastError);
        return;
    }
    // With the first audio track, then video only, then the path alone.
    const webrtc::MediaStreamTrackPtr video = attempt < 2 ? stream->getVideoTracks().first() : nullptr;
    const auto audioTracks = stream->getAudioTracks();
    const webrtc::MediaStreamTrackPtr audio = attempt == 0 && !audioTracks.isEmpty() ? audioTracks.first() : nullptr;
    auto *recorder = new webrtc::MediaRecorder(this);
    QPointer<RecordingConsent> self(this);
    QPointer<webrtc::MediaRecorder> guard(recorder);
    recorder->start(path, video, audio, [self, guard, attempt, path, done](const QString &error) {
        if (!self)
            return;
        if (!error.isEmpty()) {
            if (guard)
                guard->deleteLater();
            self->tryRecorder(attempt + 1, path, error, done);
            return;
        }
        // Started after the owner went away: nobody would ever stop it.
        if (!self->alive()) {
            if (guard)
                guard->stop([guard](const QString &) {
                    if (guard)
                        guard->deleteLater();
                });
            return;
        }
        self->m_recorder = guard;
        self->m_recording = true;
        self->m_recordingPath = guard ? guard->filePath() : path;
        qCDebug(lcRecording).noquote() << self->m_side.logPrefix + QStringLiteral("recording to ")
                                              + self->m_recordingPath;
        emit self->recordingChanged();
        done({});
    });
}

void RecordingConsent::stopLocalRecording()
{
    if (m_recording && m_recorder) {
        QPointer<webrtc::MediaRecorder> recorder = m_recorder;
        // Finishing the file needs no more from the session: it completes on its own.
        recorder->setParent(nullptr);
        recorder->stop([recorder](const QString &) {
            if (recorder)
                recorder->deleteLater();
        });
    }
    const bool changed = m_recording;
    m_recording = false;
    m_recorder = nullptr;
    if (changed)
        emit recordingChanged();
}

} // namespace zuno
