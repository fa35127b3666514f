#pragma once

#include <QString>
#include <Qt>

#include <optional>

namespace zuno {

// One key event of the video area, in the terms of the input wire format.
struct ViewerKeyInput {
    enum class Phase { Down, Up, Repeat };
    Phase phase = Phase::Down;
    QString label;                // the key's label, before normalisation
    std::optional<qint64> keyCode; // logical key identifier
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
};

// Turns Qt key events into key labels and logical key identifiers.
//
// Labels: the character for character keys (upper case for letters), English
// names with blanks for the others ("Arrow Up", "Page Down", "Shift Left").
// Identifiers: letters and other characters are their lower-case code point;
// the left/right modifiers use the 0x2000001xx block (Control Left is
// 0x200000100, Shift Left 0x200000102, Alt Left 0x200000104); Enter, Escape,
// Backspace, Tab and the arrows use the 0x1000700xx values the host's fallback
// table knows; every other named key is 0x300000000 + its Qt key value.
class ViewerKeyboardKeys {
public:
    static constexpr qint64 kControlLeft = 0x200000100LL;
    static constexpr qint64 kControlRight = 0x200000101LL;
    static constexpr qint64 kShiftLeft = 0x200000102LL;
    static constexpr qint64 kShiftRight = 0x200000103LL;
    static constexpr qint64 kAltLeft = 0x200000104LL;
    static constexpr qint64 kAltRight = 0x200000105LL;
    static constexpr qint64 kMetaLeft = 0x200000106LL;
    static constexpr qint64 kMetaRight = 0x200000107LL;

    // `nativeVirtualKey` is the X11 key symbol (tells left from right modifiers);
    // 0 when unknown, which counts as the left key.
    static ViewerKeyInput fromQt(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text,
                                 quint32 nativeVirtualKey, bool press, bool autoRepeat);

    // "return", "numpad enter", "num enter" -> "Enter"; "esc" -> "Escape";
    // an empty label -> "Unknown"; anything else unchanged.
    static QString normalizeKeyboardKey(const QString &label);
};

} // namespace zuno
