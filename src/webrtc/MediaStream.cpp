/*
 * Keeps an ordered list of distinct tracks under an id, generating a UUID when no id is given,
 * filters that list by kind, and signals each real addition or removal.
 */
#include "webrtc/MediaStream.h"

#include <QUuid>

namespace zuno::webrtc {

MediaStream::MediaStream(const QString &id, QObject *parent)
    : QObject(parent)
    , m_id(id.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : id)
{
}

QList<MediaStreamTrackPtr> MediaStream::getVideoTracks() const
{
    QList<MediaStreamTrackPtr> out;
    for (const auto &t : m_tracks)
        if (t->kind() == u"video")
            out << t;
    return out;
}

QList<MediaStreamTrackPtr> MediaStream::getAudioTracks() const
{
    QList<MediaStreamTrackPtr> out;
    for (const auto &t : m_tracks)
        if (t->kind() == u"audio")
            out << t;
    return out;
}

// Null tracks and tracks already present are ignored, so trackAdded fires once per track.
void MediaStream::addTrack(const MediaStreamTrackPtr &track)
{
    if (!track || m_tracks.contains(track))
        return;
    m_tracks << track;
    emit trackAdded(track);
}

// Nothing is emitted when the track was not in the list.
void MediaStream::removeTrack(const MediaStreamTrackPtr &track)
{
    if (m_tracks.removeOne(track))
        emit trackRemoved(track);
}

} // namespace zuno::webrtc
