#pragma once

#include "ViewerKeyboardKeys.h"
#include "ViewerSessionSettings.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

class QTimer;

namespace zuno {

// Turns pointer, wheel and key events of a session's video area into input
// messages. Positions are sent as fractions of the remote picture; absolute
// moves are coalesced (newest wins) on the realtime channel, buttons and keys
// go reliably. Owned by the session controller; UI thread only.
class ViewerInputCapture : public QObject {
    Q_OBJECT
public:
    // Moves closer than this to the last one on both axes are dropped.
    static constexpr double kMoveThreshold = 0.00022;
    // At most one immediate absolute move per this many microseconds.
    static constexpr qint64 kMoveIntervalUs = 6000;
    static constexpr int kFlushTickMs = 2;
    static constexpr double kRelativeThreshold = 0.00005;

    struct Sinks {
        std::function<void(const QString &)> reliable;
        std::function<void(const QString &)> realtime;
        std::function<void()> copyFileForRemotePaste; // Control + Shift + C
        std::function<bool()> requestPasteFromPeer;   // Control + V; true when a request went out
    };
    // Monotonic time in microseconds.
    using Clock = std::function<qint64()>;

    explicit ViewerInputCapture(Sinks sinks, QObject *parent = nullptr);
    ~ViewerInputCapture() override;

    void setSettings(const ViewerSessionWorkingCopies &settings) { m_settings = settings; }
    const ViewerSessionWorkingCopies &settings() const { return m_settings; }
    // The video view's size (an invalid size: not laid out yet) and the remote
    // picture's size (0 while unknown).
    void setViewSize(const QSizeF &size) { m_viewSize = size; }
    void setVideoSize(const QSize &size) { m_videoSize = size; }
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // Geometry.
    QRectF activeVideoRect() const;
    QPointF normalizePointer(const QPointF &position) const;
    QPointF normalizePointerDelta(const QPointF &delta) const;
    QPointF applyPointerSpeed(const QPointF &point) const;

    // Events of the video area (positions in the view's local coordinates).
    void handlePointerMove(const QPointF &delta, const QPointF &position);
    void handlePointerDown(const QPointF &position, Qt::MouseButtons buttons);
    void handlePointerUp(const QPointF &position, Qt::MouseButtons buttons);
    // Scroll delta in logical pixels, positive downwards and to the right.
    void handleWheel(const QPointF &delta);
    // True when the event is consumed (must not reach the rest of the app).
    bool handleKey(const ViewerKeyInput &key);
    void handleFocusLost();

    void queueMouseMove(double x, double y);
    // One tick of the move flush timer (the timer calls this).
    void flushTick();
    bool flushTimerActive() const;

    // The session stopped: the next move is always sent.
    void forgetMoves();
    // The pane goes away.
    void cancelFlushTimer();

    static int buttonCode(Qt::MouseButtons buttons);
    // Wheel pixels to notches: /120 × sensitivity, clamped to ±8, non-zero raised to ±0.08.
    static double scrollStep(double delta, double sensitivity);
    // Qt wheel deltas (angle in 1/8 degree, positive up) to the scroll delta above.
    static QPointF wheelDeltaFromQt(const QPoint &angleDelta, const QPoint &pixelDelta);

private:
    qint64 now() const;
    void sendMove(const QString &message);

    Sinks m_sinks;
    ViewerSessionWorkingCopies m_settings;
    QSizeF m_viewSize;
    QSize m_videoSize;
    Clock m_clock;

    int m_pressedButton = 0;
    std::optional<double> m_lastMoveX;
    std::optional<double> m_lastMoveY;
    std::optional<QString> m_pendingMove;
    std::optional<qint64> m_lastMoveSentAt;
    QTimer *m_flushTimer = nullptr;
};

} // namespace zuno
