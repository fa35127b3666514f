// QML item that shows a video track (local or remote) with contain or cover fit.
//
// Frames come through a VideoFrameSink (appsink-fed, works offscreen and on any
// scene-graph backend) and are uploaded as one texture per shown frame; scaling
// happens on the GPU (or the software renderer) with linear filtering, on black.
// The item lets go of its track when it leaves its window or the track is
// cleared. Register with registerQmlTypes() before loading QML.
// Threading: GUI thread; updatePaintNode runs on the render thread while the GUI
// thread is blocked, as Qt Quick requires.
#pragma once

#include "webrtc/VideoFrameSink.h"

#include <QQuickItem>

namespace zuno::webrtc {

class VideoView : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(zuno::webrtc::MediaStreamTrack *track READ trackObject WRITE setTrackObject NOTIFY trackChanged)
    Q_PROPERTY(Fit fit READ fit WRITE setFit NOTIFY fitChanged)
    Q_PROPERTY(int videoWidth READ videoWidth NOTIFY videoSizeChanged)
    Q_PROPERTY(int videoHeight READ videoHeight NOTIFY videoSizeChanged)
    Q_PROPERTY(quint64 framesShown READ framesShown NOTIFY framesShownChanged)
public:
    enum Fit { Contain, Cover };
    Q_ENUM(Fit)

    explicit VideoView(QQuickItem *parent = nullptr);
    ~VideoView() override;

    void setTrack(const MediaStreamTrackPtr &track);
    MediaStreamTrackPtr track() const { return m_track; }
    MediaStreamTrack *trackObject() const { return m_track.get(); }
    void setTrackObject(MediaStreamTrack *track);

    Fit fit() const { return m_fit; }
    void setFit(Fit fit);
    int videoWidth() const { return m_videoSize.width(); }
    int videoHeight() const { return m_videoSize.height(); }
    quint64 framesShown() const { return m_framesShown; }

    // Where the picture lies in item coordinates for the current fit: the
    // letterboxed rectangle (contain) or the whole item (cover).
    Q_INVOKABLE QRectF videoRect() const;
    // For cover: the part of the frame that is visible, in frame pixels.
    QRectF sourceRect() const;

signals:
    void trackChanged();
    void fitChanged();
    void videoSizeChanged();
    void framesShownChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void attach();
    void onFrame();

    MediaStreamTrackPtr m_track;
    VideoFrameSink m_sink;
    Fit m_fit = Contain;
    QSize m_videoSize;
    QImage m_frame;       // latest frame, handed to the render thread
    bool m_frameDirty = false;
    quint64 m_framesShown = 0;
};

// Registers VideoView as "VideoView" in the QML module "Zuno.WebRtc" 1.0.
void registerQmlTypes();

} // namespace zuno::webrtc
