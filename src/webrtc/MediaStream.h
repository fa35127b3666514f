// A set of tracks (W3C MediaStream). Shared (std::shared_ptr); UI thread only.
#pragma once

#include "webrtc/MediaStreamTrack.h"

namespace zuno::webrtc {

// Holds shared pointers, so a track stays alive for as long as any stream lists it.
class MediaStream : public QObject
{
    Q_OBJECT
public:
    // Leaving id empty gives the stream a generated UUID.
    explicit MediaStream(const QString &id = {}, QObject *parent = nullptr);

    QString id() const { return m_id; }
    // Returns a copy of the list in insertion order.
    QList<MediaStreamTrackPtr> getTracks() const { return m_tracks; }
    QList<MediaStreamTrackPtr> getVideoTracks() const;
    QList<MediaStreamTrackPtr> getAudioTracks() const;
    void addTrack(const MediaStreamTrackPtr &track);
    void removeTrack(const MediaStreamTrackPtr &track);

signals:
    // Emitted only when the list actually changed.
    void trackAdded(const zuno::webrtc::MediaStreamTrackPtr &track);
    void trackRemoved(const zuno::webrtc::MediaStreamTrackPtr &track);

private:
    QString m_id;
    QList<MediaStreamTrackPtr> m_tracks;
};

using MediaStreamPtr = std::shared_ptr<MediaStream>;

} // namespace zuno::webrtc
