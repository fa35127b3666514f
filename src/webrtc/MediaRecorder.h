// Records a video track to a WebM file while the session goes on.
//
// The recorder taps the track's VP8 RTP packets where they already exist (the
// sender's or receiver's tee) and writes them without decoding or encoding again:
//   tee -> queue -> rtpvp8depay (waits for a key frame) -> webmmux -> filesink
// On start it asks the encoder (or, for a remote track, the sending peer) for a
// key frame. stop() sends end-of-stream into the branch only, so the file gets
// its index and the session is not disturbed.
//
// A bare file name is written in the user's videos folder (or the home folder);
// any folder part of a relative name is dropped, so a name from elsewhere cannot
// point outside that folder. Absolute paths are used as given.
//
// Ownership: an ordinary QObject; destroying it stops the recording and waits
// briefly for the file to be finished. Threading: UI thread; callbacks run there.
#pragma once

#include "webrtc/MediaStreamTrack.h"
#include "webrtc/RtcTypes.h"

#include <QObject>

#include <memory>

namespace zuno::webrtc {

namespace detail {
struct RecordingBranch;
}

class MediaRecorder : public QObject
{
    Q_OBJECT
public:
    enum class State { Inactive, Recording, Stopping };
    Q_ENUM(State)

    explicit MediaRecorder(QObject *parent = nullptr);
    ~MediaRecorder() override;

    // Starts recording video (audio is not recorded: a non-null audio track is
    // refused so that callers fall back to video only). done runs on this thread.
    void start(const QString &path, const MediaStreamTrackPtr &video, const MediaStreamTrackPtr &audio,
               DoneCallback done);
    // Finishes the file; done runs once it is complete (never with an error
    // for a recorder that is not recording).
    void stop(DoneCallback done = {});

    State state() const { return m_state; }
    QString filePath() const { return m_filePath; }

    static QString resolvePath(const QString &path);

private:
    void finish(bool wait);

    State m_state = State::Inactive;
    QString m_filePath;
    MediaStreamTrackPtr m_track;
    std::shared_ptr<detail::RecordingBranch> m_branch;
    QList<DoneCallback> m_stopCallbacks;
    QMetaObject::Connection m_tapConnection;
};

} // namespace zuno::webrtc
