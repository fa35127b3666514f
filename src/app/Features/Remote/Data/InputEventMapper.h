#pragma once

#include <QString>

#include <optional>

namespace zuno {

// Builds the JSON text of the viewer's input events. Keys come in a fixed
// order ("type" first); a number that is not finite is written as 0 so the
// text always stays valid JSON.
class InputEventMapper {
public:
    // Positions are fractions of the shared picture (0.0..1.0).
    static QString mouseMove(double x, double y);
    // Movement in fractions of the shown video size, sensitivity applied.
    static QString mouseMoveRelative(double dx, double dy);
    // Wheel notches; positive "dy" scrolls down.
    static QString scroll(double dx, double dy);
    // `button` numbered like DOM MouseEvent.button (0 main, 1 middle, 2 secondary).
    static QString mouseDown(int button, double x, double y);
    static QString mouseUp(int button, double x, double y);
    // `keyCode`: the viewer's logical key identifier, if any.
    static QString keyDown(const QString &key, std::optional<qint64> keyCode = std::nullopt, bool ctrl = false,
                           bool alt = false, bool shift = false);
    static QString keyUp(const QString &key, std::optional<qint64> keyCode = std::nullopt, bool ctrl = false,
                         bool alt = false, bool shift = false);
    static QString cursorVisibility(bool visible);
};

} // namespace zuno
