#pragma once

#include <QPointF>
#include <QPointer>
#include <QQuickItem>

namespace zuno {

class ViewerSessionPaneState;

// The transparent input surface laid over a session's video: hands raw pointer,
// wheel, key and focus events of the video area to the session controller in
// the item's own coordinates (the item has the video view's size), keeps the
// controller told about the view and picture sizes, and shows the local cursor
// as an arrow or hides it. QML type "ViewerVideoInputItem" of "Zuno.Viewer".
// GUI thread only.
class ViewerVideoInputItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QObject *paneState READ paneState WRITE setPaneState NOTIFY paneStateChanged)
    Q_PROPERTY(int videoWidth READ videoWidth WRITE setVideoWidth NOTIFY videoSizeChanged)
    Q_PROPERTY(int videoHeight READ videoHeight WRITE setVideoHeight NOTIFY videoSizeChanged)
    Q_PROPERTY(bool showLocalCursor READ showLocalCursor WRITE setShowLocalCursor NOTIFY showLocalCursorChanged)
public:
    explicit ViewerVideoInputItem(QQuickItem *parent = nullptr);

    QObject *paneState() const;
    void setPaneState(QObject *state);
    int videoWidth() const { return m_videoWidth; }
    void setVideoWidth(int width);
    int videoHeight() const { return m_videoHeight; }
    void setVideoHeight(int height);
    bool showLocalCursor() const { return m_showLocalCursor; }
    void setShowLocalCursor(bool show);

signals:
    void paneStateChanged();
    void videoSizeChanged();
    void showLocalCursorChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void hoverEnterEvent(QHoverEvent *event) override;
    void hoverMoveEvent(QHoverEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void pushGeometry();
    void updateCursor();
    void moved(const QPointF &position);
    void key(QKeyEvent *event, bool press);

    QPointer<ViewerSessionPaneState> m_state;
    int m_videoWidth = 0;
    int m_videoHeight = 0;
    bool m_showLocalCursor = true;
    QPointF m_lastPosition;
    bool m_hasLastPosition = false;
};

} // namespace zuno
