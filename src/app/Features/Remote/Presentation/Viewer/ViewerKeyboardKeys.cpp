/*
 * Maps Qt key events to ViewerKeyInput labels and key codes, and normalises label spellings.
 * fromQt tries the key in a fixed order: modifier keys, split into left and right by the native
 * key symbol; the table of named keys; function keys; character keys by code point; the event's
 * own text; and last an empty label whose code comes from the Qt key value. namedKeys and
 * isRightModifier are lookup helpers used only by fromQt.
 */
#include "ViewerKeyboardKeys.h"

#include <QHash>

namespace zuno {

namespace {

struct Named {
    const char *label;
    qint64 keyCode;
};

const QHash<int, Named> &namedKeys()
{
    // Built once, on the first call. An entry whose code is 0 gets 0x300000000 + its Qt key in
    // fromQt. Backtab shares Tab's label and code, so Shift+Tab arrives as Tab, with the shift
    // flag taken from the modifiers.
    static const QHash<int, Named> map{
        {Qt::Key_Return, {"Enter", 0x100070028LL}},
        {Qt::Key_Enter, {"Numpad Enter", 0x100070025LL}},
        {Qt::Key_Escape, {"Escape", 0x100070029LL}},
        {Qt::Key_Backspace, {"Backspace", 0x10007002aLL}},
        {Qt::Key_Tab, {"Tab", 0x10007002bLL}},
        {Qt::Key_Backtab, {"Tab", 0x10007002bLL}},
        {Qt::Key_Left, {"Arrow Left", 0x100070040LL}},
        {Qt::Key_Up, {"Arrow Up", 0x100070041LL}},
        {Qt::Key_Right, {"Arrow Right", 0x100070042LL}},
        {Qt::Key_Down, {"Arrow Down", 0x100070043LL}},
        {Qt::Key_Delete, {"Delete", 0}},
        {Qt::Key_Insert, {"Insert", 0}},
        {Qt::Key_Home, {"Home", 0}},
        {Qt::Key_End, {"End", 0}},
        {Qt::Key_PageUp, {"Page Up", 0}},
        {Qt::Key_PageDown, {"Page Down", 0}},
        {Qt::Key_CapsLock, {"Caps Lock", 0}},
        {Qt::Key_NumLock, {"Num Lock", 0}},
        {Qt::Key_ScrollLock, {"Scroll Lock", 0}},
        {Qt::Key_Print, {"Print Screen", 0}},
        {Qt::Key_Pause, {"Pause", 0}},
        {Qt::Key_Menu, {"Context Menu", 0}},
        {Qt::Key_Space, {" ", 0x20}},
    };
    return map;
}

// X11 key symbols of the right-hand modifiers.
bool isRightModifier(quint32 keysym)
{
    // Any other symbol, including 0 for an unknown native key, counts as a left-hand key.
    switch (keysym) {
    case 0xffe2: // Shift_R
    case 0xffe4: // Control_R
    case 0xffea: // Alt_R
    case 0xfe03: // ISO_Level3_Shift (AltGr)
    case 0xffe8: // Meta_R
    case 0xffec: // Super_R
        return true;
    default:
        return false;
    }
}

} // namespace

ViewerKeyInput ViewerKeyboardKeys::fromQt(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text,
                                          quint32 nativeVirtualKey, bool press, bool autoRepeat)
{
    ViewerKeyInput in;
    // A release is always Up, even when it is flagged as auto-repeat; a press is Repeat only when
    // auto-repeated.
    in.phase = !press ? ViewerKeyInput::Phase::Up
                      : (autoRepeat ? ViewerKeyInput::Phase::Repeat : ViewerKeyInput::Phase::Down);
    in.ctrl = modifiers.testFlag(Qt::ControlModifier);
    in.alt = modifiers.testFlag(Qt::AltModifier);
    in.shift = modifiers.testFlag(Qt::ShiftModifier);

    // Only the modifier cases below read this; every other key ignores the native symbol.
    const bool right = isRightModifier(nativeVirtualKey);
    switch (qtKey) {
    case Qt::Key_Shift:
        in.label = right ? QStringLiteral("Shift Right") : QStringLiteral("Shift Left");
        in.keyCode = right ? kShiftRight : kShiftLeft;
        return in;
    case Qt::Key_Control:
        in.label = right ? QStringLiteral("Control Right") : QStringLiteral("Control Left");
        in.keyCode = right ? kControlRight : kControlLeft;
        return in;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
        // AltGr is always the right Alt, even when the native symbol is 0. Plain Alt is right only
        // when the symbol says so.
        in.label = (right || qtKey == Qt::Key_AltGr) ? QStringLiteral("Alt Right") : QStringLiteral("Alt Left");
        in.keyCode = (right || qtKey == Qt::Key_AltGr) ? kAltRight : kAltLeft;
        return in;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        // Super_R is always right. Meta and Super_L follow the native symbol and fall back to
        // left.
        in.label = (right || qtKey == Qt::Key_Super_R) ? QStringLiteral("Meta Right") : QStringLiteral("Meta Left");
        in.keyCode = (right || qtKey == Qt::Key_Super_R) ? kMetaRight : kMetaLeft;
        return in;
    default:
        break;
    }

    const auto named = namedKeys().constFind(qtKey);
    if (named != namedKeys().constEnd()) {
        in.label = QString::fromLatin1(named->label);
        // For example, Key_Return gives "Enter" with its table code, while Key_Delete gives
        // "Delete" with 0x300000000 + Key_Delete.
        in.keyCode = named->keyCode ? named->keyCode : 0x300000000LL + qtKey;
        return in;
    }
    // The function keys are contiguous in Qt, so Key_F5 is Key_F1 + 4 and its label is "F5".
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35) {
        in.label = QStringLiteral("F%1").arg(qtKey - Qt::Key_F1 + 1);
        in.keyCode = 0x300000000LL + qtKey;
        return in;
    }
    // Character keys: Qt reports the upper-case character as the key value.
    if (qtKey > 0x20 && qtKey < 0x01000000) {
        // The range leaves out space, which the table already handled, and Qt's special keys at
        // 0x01000000 and above. For example, Key_A (0x41) gives the label "A" and the code 0x61.
        const char32_t code = char32_t(qtKey);
        // fromUcs4 and toUcs4 handle code points above the BMP as a pair, so value(0) is still the
        // whole lower-case code point.
        const QString ch = QString::fromUcs4(&code, 1);
        in.label = ch.toUpper();
        in.keyCode = qint64(ch.toLower().toUcs4().value(0));
        return in;
    }
    // A key Qt does not know: its text, if it produced one.
    const QString printable = text.trimmed();
    // Only the first character has to be printable. The code is the first code point of the
    // lower-cased text, and the label is the whole text in upper case.
    if (!printable.isEmpty() && printable.at(0).isPrint()) {
        in.label = printable.toUpper();
        in.keyCode = qint64(printable.toLower().toUcs4().value(0));
        return in;
    }
    // An empty label, which normalizeKeyboardKey later shows as "Unknown". keyCode stays unset
    // when qtKey is 0 or negative.
    in.label = QString();
    if (qtKey > 0)
        in.keyCode = 0x300000000LL + qtKey;
    return in;
}

QString ViewerKeyboardKeys::normalizeKeyboardKey(const QString &label)
{
    if (label.isEmpty())
        return QStringLiteral("Unknown");
    // The comparison ignores case, but other labels come back with their own case: "ESC" becomes
    // "Escape", while "tab" stays "tab".
    const QString lower = label.toLower();
    if (lower == QLatin1String("return") || lower == QLatin1String("numpad enter")
        || lower == QLatin1String("num enter"))
        return QStringLiteral("Enter");
    if (lower == QLatin1String("esc"))
        return QStringLiteral("Escape");
    return label;
}

} // namespace zuno
