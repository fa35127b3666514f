/*
 * Forwards the pointer, wheel, key and focus input of the video area to a ViewerSessionPaneState,
 * with positions in the item's own coordinates. Any change of pane, item size or picture size
 * pushes the current geometry to the pane, so it always holds the latest sizes. Pointer moves
 * carry a delta from the last known position. Press, release and hover-enter reset that position,
 * so a move's delta starts from a real point. A key is accepted only when the pane consumes it.
 * The QML types are registered when the application object is constructed.
 */
#include "ViewerVideoInputItem.h"

#include "ViewerSessionPaneState.h"

#include "webrtc/VideoView.h"

#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QWheelEvent>

namespace {

// The video item and the input surface are needed by every window's QML before
// its first screen loads; registering them when the application object is made
// keeps start-up free of a per-window step.
void registerViewerQmlTypes()
{
    zuno::webrtc::registerQmlTypes();
    qmlRegisterType<zuno::ViewerVideoInputItem>("Zuno.Viewer", 1, 0, "ViewerVideoInputItem");
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(registerViewerQmlTypes)

namespace zuno {

ViewerVideoInputItem::ViewerVideoInputItem(QQuickItem *parent) : QQuickItem(parent)
{
    // All buttons are taken so right and middle clicks also reach the pane. Hover events let moves
    // without a pressed button be forwarded too.
    setAcceptedMouseButtons(Qt::AllButtons);
    setAcceptHoverEvents(true);
    // Keeps the platform input method from composing text on this item, so keys arrive as plain
    // key events.
    setFlag(ItemAcceptsInputMethod, false);
    // The setter only acts on a change, so the initial state (true, an arrow) is applied here
    // once.
    updateCursor();
}

QObject *ViewerVideoInputItem::paneState() const
{
    return m_state;
}

void ViewerVideoInputItem::setPaneState(QObject *state)
{
    // An object of any other type casts to null, which clears the pane. The geometry is pushed at
    // once, so a new pane learns the sizes without waiting for a resize.
    auto *pane = qobject_cast<ViewerSessionPaneState *>(state);
    if (pane == m_state)
        return;
    m_state = pane;
    emit paneStateChanged();
    pushGeometry();
}

void ViewerVideoInputItem::setVideoWidth(int width)
{
    if (width == m_videoWidth)
        return;
    m_videoWidth = width;
    emit videoSizeChanged();
    pushGeometry();
}

void ViewerVideoInputItem::setVideoHeight(int height)
{
    if (height == m_videoHeight)
        return;
    m_videoHeight = height;
    emit videoSizeChanged();
    pushGeometry();
}

void ViewerVideoInputItem::setShowLocalCursor(bool show)
{
    if (show == m_showLocalCursor)
        return;
    m_showLocalCursor = show;
    emit showLocalCursorChanged();
    updateCursor();
}

void ViewerVideoInputItem::updateCursor()
{
#if QT_CONFIG(cursor)
    // The host draws its own pointer into the picture; two arrows confuse.
    setCursor(m_showLocalCursor ? Qt::ArrowCursor : Qt::BlankCursor);
#endif
}

void ViewerVideoInputItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A move alone changes nothing the pane uses, because positions are item-local.
    if (newGeometry.size() != oldGeometry.size())
        pushGeometry();
}

void ViewerVideoInputItem::pushGeometry()
{
    if (m_state)
        m_state->setVideoGeometry(width(), height(), m_videoWidth, m_videoHeight);
}

void ViewerVideoInputItem::moved(const QPointF &position)
{
    // The first move with no known position sends a zero delta. For example, last (10,20) and new
    // (13,18) give a delta of (3,-2).
    const QPointF delta = m_hasLastPosition ? position - m_lastPosition : QPointF();
    m_lastPosition = position;
    m_hasLastPosition = true;
    if (m_state)
        m_state->pointerMoved(delta.x(), delta.y(), position.x(), position.y());
}

void ViewerVideoInputItem::mousePressEvent(QMouseEvent *event)
{
    // Clicking gives this item key focus, so later keys go to the remote side.
    forceActiveFocus(Qt::MouseFocusReason);
    // The next move's delta is measured from the press point.
    m_lastPosition = event->position();
    m_hasLastPosition = true;
    if (m_state)
        m_state->pointerPressed(event->position().x(), event->position().y(), int(event->buttons()));
    event->accept();
}

void ViewerVideoInputItem::mouseMoveEvent(QMouseEvent *event)
{
    moved(event->position());
    event->accept();
}

void ViewerVideoInputItem::mouseReleaseEvent(QMouseEvent *event)
{
    // After a press, m_hasLastPosition is already true.
    m_lastPosition = event->position();
    if (m_state)
        m_state->pointerReleased(event->position().x(), event->position().y(), int(event->buttons()));
    event->accept();
}

void ViewerVideoInputItem::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press and release already went out; the host sees the double
    // click from their timing.
    event->accept();
}

void ViewerVideoInputItem::hoverEnterEvent(QHoverEvent *event)
{
    // Nothing is sent on entry. Only the position is recorded, so the first hover move has a real
    // delta.
    m_lastPosition = event->position();
    m_hasLastPosition = true;
    event->accept();
}

void ViewerVideoInputItem::hoverMoveEvent(QHoverEvent *event)
{
    // Hovering takes key focus without a click. The check avoids requesting focus again on every
    // move.
    if (!hasActiveFocus())
        forceActiveFocus(Qt::MouseFocusReason);
    moved(event->position());
    event->accept();
}

void ViewerVideoInputItem::wheelEvent(QWheelEvent *event)
{
    // angleDelta is in eighths of a degree. pixelDelta is zero on devices that do not report
    // pixels.
    if (m_state)
        m_state->wheelTurned(event->angleDelta().x(), event->angleDelta().y(), event->pixelDelta().x(),
                             event->pixelDelta().y());
    event->accept();
}

void ViewerVideoInputItem::key(QKeyEvent *event, bool press)
{
    // With no pane, consumed is false and the key propagates.
    const bool consumed = m_state && m_state->keyEvent(event->key(), int(event->modifiers()), event->text(),
                                                       event->nativeVirtualKey(), press, event->isAutoRepeat());
    // What the controller does not take goes on to the rest of the window.
    event->setAccepted(consumed);
}

void ViewerVideoInputItem::keyPressEvent(QKeyEvent *event)
{
    key(event, true);
}

void ViewerVideoInputItem::keyReleaseEvent(QKeyEvent *event)
{
    key(event, false);
}

void ViewerVideoInputItem::focusOutEvent(QFocusEvent *event)
{
    QQuickItem::focusOutEvent(event);
    if (m_state)
        m_state->focusLost();
}

} // namespace zuno
