/*
 * Turns local pointer, wheel and key input on the video view into InputEventMapper messages and
 * sends them through the sinks. Absolute moves, wheel steps and relative motion go to the realtime
 * sink; presses, releases and keys go to the reliable one. Pointer positions are mapped into the
 * video's rectangle inside the view and normalised to 0..1. Absolute moves are thinned by a
 * distance threshold and throttled to one per kMoveIntervalUs, and a lazily created timer flushes
 * the last pending move and then stops itself.
 */
#include "ViewerInputCapture.h"

#include "Features/Remote/Data/InputEventMapper.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace zuno {

namespace {

// Keys the focus loss releases, in this order.
struct Release {
    const char *key;
    qint64 keyCode;
};
// Focus loss sends key-ups for the left-hand modifiers only, so a modifier held when the window
// lost focus is not left pressed on the host.
constexpr Release kFocusLossReleases[] = {
    {"Shift", ViewerKeyboardKeys::kShiftLeft},
    {"Control", ViewerKeyboardKeys::kControlLeft},
    {"Alt", ViewerKeyboardKeys::kAltLeft},
};

// Shortcut keys are matched against these lowercase character codes.
constexpr qint64 kLetterC = 'c';
constexpr qint64 kLetterV = 'v';

} // namespace

ViewerInputCapture::ViewerInputCapture(Sinks sinks, QObject *parent)
    : QObject(parent)
    , m_sinks(std::move(sinks))
{
}

ViewerInputCapture::~ViewerInputCapture() = default;

qint64 ViewerInputCapture::now() const
{
    // An injected clock replaces the steady timer; either way, the result is in microseconds.
    if (m_clock)
        return m_clock();
    // The timer starts on the first call and is shared by every instance, so only differences
    // between readings matter.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.nsecsElapsed() / 1000;
}

QRectF ViewerInputCapture::activeVideoRect() const
{
    const double w = m_viewSize.width();
    const double h = m_viewSize.height();
    // An empty or invalid view gives the unit rect, and a video dimension below 1 falls back to
    // the view's own.
    if (!m_viewSize.isValid() || w <= 0 || h <= 0)
        return QRectF(QPointF(0, 0), QPointF(1, 1));
    const double vw = m_videoSize.width() < 1 ? w : m_videoSize.width();
    const double vh = m_videoSize.height() < 1 ? h : m_videoSize.height();
    const double a = vw / vh;
    const double b = w / h;
    // a is the video aspect and b the view aspect. For example, with a 1000x500 view and a
    // 1920x1080 video, a≈1.78 < b=2, so fitContain gives a band from x≈56 to x≈944 over the full
    // height.
    if (m_settings.fitContain) {
        if (a > b) {
            const double top = (h - w / a) / 2;
            return QRectF(QPointF(0, top), QPointF(w, top + w / a));
        }
        const double left = (w - a * h) / 2;
        return QRectF(QPointF(left, 0), QPointF(left + a * h, h));
    }
    // Without fitContain, the rect spans one full axis and is inset on the other by (1 - ratio)/2.
    // With the same numbers, top = (1 - 0.889)/2 * 500 ≈ 28, giving y from 28 to 472 across the
    // full width.
    if (a > b) {
        const double left = (1 - b / a) / 2 * w;
        return QRectF(QPointF(left, 0), QPointF(w - left, h));
    }
    const double top = (1 - a / b) / 2 * h;
    return QRectF(QPointF(0, top), QPointF(w, h - top));
}

QPointF ViewerInputCapture::normalizePointer(const QPointF &position) const
{
    const QRectF r = activeVideoRect();
    const double x = r.width() > 0 ? (position.x() - r.left()) / r.width() : 0;
    const double y = r.height() > 0 ? (position.y() - r.top()) / r.height() : 0;
    // Positions outside the rect clamp to its edge; for example, a click left of the video gives x
    // = 0.
    return {std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0)};
}

QPointF ViewerInputCapture::normalizePointerDelta(const QPointF &delta) const
{
    const QRectF r = activeVideoRect();
    if (r.width() <= 0 || r.height() <= 0)
        return {0, 0};
    // Deltas are fractions of the rect size, capped to ±1 per event.
    return {std::clamp(delta.x() / r.width(), -1.0, 1.0), std::clamp(delta.y() / r.height(), -1.0, 1.0)};
}

QPointF ViewerInputCapture::applyPointerSpeed(const QPointF &p) const
{
    const double speed = m_settings.pointerSpeed;
    // A speed within 0.001 of 1 leaves the point untouched.
    if (std::abs(speed - 1.0) < 0.001)
        return p;
    // Scales the distance from the centre: speed 1.5 maps x 0.8 to 0.95, and maps x 0.9 to 1.1,
    // which clamps to 1.
    return {std::clamp((p.x() - 0.5) * speed + 0.5, 0.0, 1.0), std::clamp((p.y() - 0.5) * speed + 0.5, 0.0, 1.0)};
}

void ViewerInputCapture::handlePointerMove(const QPointF &delta, const QPointF &position)
{
    if (!m_settings.relativeMouseMode) {
        const QPointF p = applyPointerSpeed(normalizePointer(position));
        queueMouseMove(p.x(), p.y());
        return;
    }
    // Relative motion bypasses the move throttle and the flush timer. It is dropped only when both
    // axes are below kRelativeThreshold.
    const QPointF d = normalizePointerDelta(delta) * m_settings.relativePointerSensitivity;
    if (std::abs(d.x()) < kRelativeThreshold && std::abs(d.y()) < kRelativeThreshold)
        return;
    if (m_sinks.realtime)
        m_sinks.realtime(InputEventMapper::mouseMoveRelative(d.x(), d.y()));
}

void ViewerInputCapture::handlePointerDown(const QPointF &position, Qt::MouseButtons buttons)
{
    // The button is remembered so the release reports it even when the release event no longer
    // carries that button.
    m_pressedButton = buttonCode(buttons);
    const QPointF p = applyPointerSpeed(normalizePointer(position));
    queueMouseMove(p.x(), p.y());
    if (m_sinks.reliable)
        m_sinks.reliable(InputEventMapper::mouseDown(m_pressedButton, p.x(), p.y()));
}

void ViewerInputCapture::handlePointerUp(const QPointF &position, Qt::MouseButtons buttons)
{
    const QPointF p = applyPointerSpeed(normalizePointer(position));
    // Falls back to the event's buttons when no press was recorded; m_pressedButton is reset after
    // every release.
    const int button = m_pressedButton != 0 ? m_pressedButton : buttonCode(buttons);
    queueMouseMove(p.x(), p.y());
    if (m_sinks.reliable)
        m_sinks.reliable(InputEventMapper::mouseUp(button, p.x(), p.y()));
    m_pressedButton = 0;
}

double ViewerInputCapture::scrollStep(double delta, double sensitivity)
{
    if (!std::isfinite(delta))
        return 0;
    // One notch of 120 is one step, scaled by sensitivity and capped at ±8. A non-zero step under
    // 0.08 is raised to 0.08 so small deltas still scroll: 3 gives 0.08, 2400 gives 8, and NaN or
    // infinity gives 0.
    double v = std::clamp(delta / 120.0 * sensitivity, -8.0, 8.0);
    if (v != 0 && std::abs(v) < 0.08)
        v = v < 0 ? -0.08 : 0.08;
    return v;
}

QPointF ViewerInputCapture::wheelDeltaFromQt(const QPoint &angleDelta, const QPoint &pixelDelta)
{
    // Qt's deltas are positive when the wheel turns away from the user (content
    // up); the wire wants positive downwards. A mouse notch is 120 either way.
    const QPoint d = pixelDelta.isNull() ? angleDelta : pixelDelta;
    // Pixel deltas win whenever they are non-null. For example, angle (0,120) with no pixel delta
    // gives (0,-120).
    return QPointF(-d.x(), -d.y());
}

void ViewerInputCapture::handleWheel(const QPointF &delta)
{
    const double s = m_settings.scrollSensitivity;
    if (m_sinks.realtime)
        m_sinks.realtime(InputEventMapper::scroll(scrollStep(delta.x(), s), scrollStep(delta.y(), s)));
}

bool ViewerInputCapture::handleKey(const ViewerKeyInput &key)
{
    const QString name = ViewerKeyboardKeys::normalizeKeyboardKey(key.label);
    // The return value tells the caller whether the key is consumed locally.
    switch (key.phase) {
    case ViewerKeyInput::Phase::Repeat:
        // Repeats are never sent. They are consumed only when local shortcuts are suppressed and a
        // modifier is held.
        return m_settings.suppressLocalShortcuts && (key.ctrl || key.alt || key.shift);
    case ViewerKeyInput::Phase::Up:
        // Every key-up is forwarded, even for keys whose key-down was handled locally.
        if (m_sinks.reliable)
            m_sinks.reliable(InputEventMapper::keyUp(name, key.keyCode, key.ctrl, key.alt, key.shift));
        return true;
    case ViewerKeyInput::Phase::Down:
        break;
    }
    // Ctrl+Shift+C copies a file for the remote side and is not forwarded as a key.
    if (key.ctrl && key.shift && key.keyCode == kLetterC) {
        if (m_sinks.copyFileForRemotePaste)
            m_sinks.copyFileForRemotePaste();
        return true;
    }
    // Ctrl+V asks the peer for its clipboard. Plain Ctrl+V is still sent as a key-down, but
    // Ctrl+Shift+V is not.
    if (key.ctrl && key.keyCode == kLetterV) {
        if (m_sinks.requestPasteFromPeer)
            m_sinks.requestPasteFromPeer();
        if (key.shift)
            return true;
    }
    if (m_sinks.reliable)
        m_sinks.reliable(InputEventMapper::keyDown(name, key.keyCode, key.ctrl, key.alt, key.shift));
    return true;
}

void ViewerInputCapture::handleFocusLost()
{
    if (!m_sinks.reliable)
        return;
    for (const Release &r : kFocusLossReleases)
        m_sinks.reliable(InputEventMapper::keyUp(QString::fromLatin1(r.key), r.keyCode, false, false, false));
}

void ViewerInputCapture::sendMove(const QString &message)
{
    m_lastMoveSentAt = now();
    if (m_sinks.realtime)
        m_sinks.realtime(message);
}

void ViewerInputCapture::queueMouseMove(double x, double y)
{
    // Moves closer than kMoveThreshold on both axes to the last queued position are dropped.
    if (m_lastMoveX && m_lastMoveY && std::abs(x - *m_lastMoveX) < kMoveThreshold
        && std::abs(y - *m_lastMoveY) < kMoveThreshold)
        return;
    m_lastMoveX = x;
    m_lastMoveY = y;
    // A newer move replaces any pending one, so only the latest position is ever flushed.
    m_pendingMove = InputEventMapper::mouseMove(x, y);
    // The move is sent at once when none was sent yet or the interval has passed; otherwise it
    // waits for the flush timer.
    if (!m_lastMoveSentAt || now() - *m_lastMoveSentAt >= kMoveIntervalUs) {
        const QString message = *m_pendingMove;
        m_pendingMove.reset();
        sendMove(message);
    }
    // The timer is created on the first queued move and runs every kFlushTickMs until flushTick
    // cancels it.
    if (!m_flushTimer) {
        m_flushTimer = new QTimer(this);
        m_flushTimer->setTimerType(Qt::PreciseTimer);
        m_flushTimer->setInterval(kFlushTickMs);
        connect(m_flushTimer, &QTimer::timeout, this, &ViewerInputCapture::flushTick);
        m_flushTimer->start();
    }
}

void ViewerInputCapture::flushTick()
{
    if (m_pendingMove) {
        const QString message = *m_pendingMove;
        m_pendingMove.reset();
        sendMove(message);
        return;
    }
    // With nothing pending, the timer stops once a full interval has passed since the last send.
    if (!m_lastMoveSentAt || now() - *m_lastMoveSentAt >= kMoveIntervalUs)
        cancelFlushTimer();
}

bool ViewerInputCapture::flushTimerActive() const
{
    return m_flushTimer != nullptr;
}

void ViewerInputCapture::forgetMoves()
{
    // Clearing the last position means the next move cannot be dropped by the threshold.
    m_pendingMove.reset();
    m_lastMoveX.reset();
    m_lastMoveY.reset();
}

void ViewerInputCapture::cancelFlushTimer()
{
    if (!m_flushTimer)
        return;
    m_flushTimer->stop();
    // deleteLater is used because this can run inside the timer's own timeout slot.
    m_flushTimer->deleteLater();
    m_flushTimer = nullptr;
}

int ViewerInputCapture::buttonCode(Qt::MouseButtons buttons)
{
    // Flags are checked in this order, so right wins over middle (Right|Middle gives 2). Left
    // alone, or no button, gives 0.
    if (buttons.testFlag(Qt::RightButton))
        return 2;
    if (buttons.testFlag(Qt::MiddleButton))
        return 1;
    if (buttons.testFlag(Qt::BackButton))
        return 3;
    if (buttons.testFlag(Qt::ForwardButton))
        return 4;
    return 0;
}

} // namespace zuno
