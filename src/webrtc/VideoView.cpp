/*
 * Shows the newest frame of a video track as a texture on a black rectangle. The sink is fed the
 * track only while the item is in a window. Each frame signal stores the latest image, marks it
 * dirty and schedules a repaint. On the render thread, updatePaintNode keeps one background node
 * with at most one image child and uploads a texture only for a dirty frame. It places the image
 * with videoRect and sourceRect, which give the letterboxed (contain) or cropped (cover) layout.
 */
#include "webrtc/VideoView.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRectangleNode>
#include <QtQml/qqml.h>

namespace zuno::webrtc {

VideoView::VideoView(QQuickItem *parent)
    : QQuickItem(parent)
{
    // Without this flag Qt Quick never calls updatePaintNode, and nothing is drawn.
    setFlag(ItemHasContents, true);
    connect(&m_sink, &VideoFrameSink::frameReceived, this, &VideoView::onFrame);
}

VideoView::~VideoView()
{
    // Detaches the sink from the track before the item's members are torn down.
    m_sink.setTrack(nullptr);
}

void VideoView::setTrackObject(MediaStreamTrack *track)
{
    // Turns the raw pointer from QML back into the owning shared pointer, so the track must
    // already be held by one.
    setTrack(track ? track->shared_from_this() : nullptr);
}

void VideoView::setTrack(const MediaStreamTrackPtr &track)
{
    if (track == m_track)
        return;
    m_track = track;
    attach();
    // A cleared track drops the picture, so the next paint removes the image node and leaves only
    // black.
    if (!m_track) {
        m_frame = QImage();
        m_frameDirty = true;
        update();
    }
    emit trackChanged();
}

void VideoView::attach()
{
    // Frames flow only while the item is in a window.
    m_sink.setTrack(window() ? m_track : nullptr);
}

void VideoView::setFit(Fit fit)
{
    if (fit == m_fit)
        return;
    m_fit = fit;
    update();
    emit fitChanged();
}

void VideoView::onFrame()
{
    m_frame = m_sink.latestFrame();
    m_frameDirty = true;
    // The size signal fires only when the frame size changes, not on every frame.
    if (m_frame.size() != m_videoSize) {
        m_videoSize = m_frame.size();
        emit videoSizeChanged();
    }
    update();
}

QRectF VideoView::videoRect() const
{
    const QRectF view(0, 0, width(), height());
    // Cover, or a size not yet known, fills the whole item. For a 1920x1080 video in an 800x600
    // item, a=1.78 > b=1.33, so h=450 and the rectangle is (0,75,800,450).
    if (m_fit == Cover || m_videoSize.isEmpty() || view.isEmpty())
        return view;
    const double a = double(m_videoSize.width()) / m_videoSize.height();
    const double b = view.width() / view.height();
    if (a > b) {
        const double h = view.width() / a;
        return {0, (view.height() - h) / 2, view.width(), h};
    }
    const double w = view.height() * a;
    return {(view.width() - w) / 2, 0, w, view.height()};
}

QRectF VideoView::sourceRect() const
{
    const QRectF full(0, 0, m_videoSize.width(), m_videoSize.height());
    // Contain, or an unknown size, shows the whole frame. For the same 1920x1080 video in 800x600,
    // b=1.33, w=1440, giving source (240,0,1440,1080), the centre cut to the item's shape.
    if (m_fit == Contain || m_videoSize.isEmpty() || width() <= 0 || height() <= 0)
        return full;
    const double a = full.width() / full.height();
    const double b = width() / height();
    if (a > b) {
        const double w = full.height() * b;
        return {(full.width() - w) / 2, 0, w, full.height()};
    }
    const double h = full.width() / b;
    return {0, (full.height() - h) / 2, full.width(), h};
}

QSGNode *VideoView::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    // oldNode is the rectangle returned by the previous call, or null on the first paint.
    auto *background = static_cast<QSGRectangleNode *>(oldNode);
    if (!background) {
        background = window()->createRectangleNode();
        background->setColor(Qt::black);
    }
    background->setRect(boundingRect());

    // The background's only child, when present, is the image node.
    auto *image = static_cast<QSGImageNode *>(background->firstChild());
    if (m_frameDirty) {
        m_frameDirty = false;
        if (m_frame.isNull()) {
            if (image)
                background->removeChildNode(image);
            delete image;
            image = nullptr;
        } else {
            if (!image) {
                image = window()->createImageNode();
                // The node takes ownership of the textures it is given.
                image->setOwnsTexture(true);
                image->setFiltering(QSGTexture::Linear);
                background->appendChildNode(image);
            }
            image->setTexture(window()->createTextureFromImage(m_frame));
            ++m_framesShown;
            // This runs on the render thread, so the signal is queued and reaches QML on the GUI
            // thread.
            QMetaObject::invokeMethod(this, &VideoView::framesShownChanged, Qt::QueuedConnection);
        }
    }
    // Both rectangles are recomputed on every paint, so item size or fit changes apply without a
    // new frame.
    if (image) {
        image->setRect(videoRect());
        image->setSourceRect(sourceRect());
    }
    return background;
}

void VideoView::itemChange(ItemChange change, const ItemChangeData &value)
{
    // value.window is the new window and is null when the item leaves a scene, which follows the
    // same rule as attach().
    if (change == ItemSceneChange)
        m_sink.setTrack(value.window ? m_track : nullptr);
    QQuickItem::itemChange(change, value);
}

void registerQmlTypes()
{
    qmlRegisterType<VideoView>("Zuno.WebRtc", 1, 0, "VideoView");
    qmlRegisterUncreatableType<MediaStreamTrack>("Zuno.WebRtc", 1, 0, "MediaStreamTrack",
                                                 QStringLiteral("Tracks come from the WebRTC layer"));
}

} // namespace zuno::webrtc
