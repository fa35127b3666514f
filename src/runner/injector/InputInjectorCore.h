#pragma once

#include "InjectorBackend.h"

#include "platform/MethodChannel.h"

#include <QPointF>
#include <QRectF>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace zuno::runner {

// Serves the calls of the input-injector channel: checks and reads the
// arguments, applies the key, button, scroll and coordinate rules and hands the
// result to a posting backend. Platform-neutral; one instance per window.
//
// Pointer positions arrive as fractions of the shared picture. They map into
// the target rectangle (the shared window or monitor, in global desktop
// coordinates) when the host has set one, otherwise into the main screen.
//
// Methods (arguments map → answer):
//   mouseMove {x, y}, mouseDown / mouseUp {x, y, button}   → null
//   scroll {dx, dy} (notches, positive: right / down)      → null
//   keyDown {key, keyCode, ctrl, alt, shift}, keyUp {key, keyCode} → null
//   cursorVisibility {visible}                              → null
//   setTargetRect {x, y, width, height}, clearTargetRect   → null
//   releaseAll                                              → null
//   checkAccessibility, requestAccessibility                → Boolean
// Input methods without an arguments map answer INVALID_ARGS "Arguments
// missing"; values of the wrong type inside the map count as absent.
//
// Not thread-safe: use it from one thread (the runner's main thread).
class InputInjectorCore {
public:
    static const QString kInvalidArgsCode;   // "INVALID_ARGS"
    static const QString kArgsMissingMessage; // "Arguments missing"
    static const QString kUnknownKeyCode;    // "UNKNOWN_KEY"
    static const QString kPostFailedCode;    // "POST_FAILED"

    // Used when the backend knows no main screen.
    static constexpr double kFallbackScreenWidth = 1920.0;
    static constexpr double kFallbackScreenHeight = 1080.0;
    // Positions and target rectangles beyond this many pixels from the origin
    // are no real desktop; positions are bounded to it.
    static constexpr double kCoordinateLimit = 1.0e6;

    explicit InputInjectorCore(std::unique_ptr<InjectorBackend> backend);

    // Handles one call and returns its answer. Input methods answer null
    // after posting, or an error when the arguments are missing, the key is
    // unknown or the backend could not post.
    platform::MethodResult handle(const platform::MethodCall &call);

    std::optional<QRectF> targetRect() const { return m_targetRect; }
    // The rectangle fractions map into: the target rectangle, or the main screen.
    QRectF inputArea() const;
    InjectorBackend &backend() { return *m_backend; }

    // Button 2 (secondary) is the right button; every other number the left one.
    static MouseButton buttonFor(qint64 button);
    // Wheel notches (positive: down, or right) to whole lines for the event:
    // notches x -3 truncated toward zero. NaN gives 0; beyond the 32-bit range
    // (infinity included) the value is clamped to it. Calls never get that far:
    // a value that is not finite is read as 0.
    static qint32 scrollLines(double notches);
    // As scrollLines(), but the fraction of a line left over is kept for the
    // next step on the same axis and direction, so that many small steps (a
    // touchpad sends notches of 0.08) still add up to whole lines.
    static qint32 accumulateScroll(double notches, double &remainder);
    // A fraction pair in `area`. `clampToArea` keeps the point on the area's
    // pixels; otherwise it is only bounded to kCoordinateLimit.
    static QPointF mapFraction(double x, double y, const QRectF &area, bool clampToArea);
    // A valid target rectangle from a call's arguments, or empty.
    static std::optional<QRectF> parseTargetRect(const QVariantMap &args);

private:
    platform::MethodResult posted(bool ok) const;
    QPointF position(const QVariantMap &args) const;

    std::unique_ptr<InjectorBackend> m_backend;
    std::optional<QRectF> m_targetRect;
    double m_verticalRemainder = 0.0;   // lines, |value| < 1
    double m_horizontalRemainder = 0.0;
};

} // namespace zuno::runner
