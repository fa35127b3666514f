// Receives the frames of a video track as QImages on the owner's thread.
//
// Frames are coalesced: while one delivery is pending, newer frames replace the
// pending one (at most one frame waits; a slow UI skips frames, never queues
// them). The images share the decoder's buffer; no copy is made.
// Ownership: an ordinary QObject; it holds the track while attached.
// Threading: UI thread, except the optional direct observer (see there).
#pragma once

#include "webrtc/MediaStreamTrack.h"

#include <QImage>
#include <QObject>

#include <functional>
#include <memory>

namespace zuno::webrtc {

class VideoFrameSink : public QObject
{
    Q_OBJECT
public:
    explicit VideoFrameSink(QObject *parent = nullptr);
    ~VideoFrameSink() override;

    void setTrack(const MediaStreamTrackPtr &track); // nullptr detaches
    MediaStreamTrackPtr track() const { return m_track; }

    QImage latestFrame() const;
    QSize frameSize() const { return m_size; }
    quint64 frameCount() const;

    // Called on the streaming thread for every frame, with the steady-clock time
    // (ns) at which the frame arrived; for measurements. Keep it short.
    using DirectObserver = std::function<void(const QImage &frame, qint64 steadyNs)>;
    void setDirectObserver(DirectObserver observer);

signals:
    void frameReceived();
    void frameSizeChanged(const QSize &size);

private:
    struct Shared;
    void deliver();

    std::shared_ptr<Shared> m_shared;
    MediaStreamTrackPtr m_track;
    int m_sinkId = 0;
    QSize m_size;
};

// Wraps a BGRx video sample as an RGB32 image without copying (internal).
QImage imageFromSample(GstSample *sample);

} // namespace zuno::webrtc
