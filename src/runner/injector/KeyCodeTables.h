#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace zuno::runner {

// Key labels of the viewer's keyboard layer and its logical key identifiers,
// resolved to virtual key codes. The codes are the macOS virtual key codes
// (US ANSI positions); non-Mac backends map them onto their own key symbols.
// The tables are immutable and built once.
class KeyCodeTables {
public:
    // One character (lower case) to key code: letters, digits and the
    // punctuation keys of the US layout, space included.
    static const QHash<QString, int> &singleCharMap();
    // Lower-case key name ("enter", "shift left", "f5") to key code.
    static const QHash<QString, int> &namedKeyMap();
    // The viewer's logical key identifier to key code, for labels no table knows.
    static const QHash<qint64, int> &fallbackKeyMap();

    // Single character first, then the key name, then the identifier.
    // Empty when none of them is known: code 0 is the A key, so an unknown key
    // must not fall back to it.
    static std::optional<int> resolveKeyCode(const QString &key, std::optional<qint64> keyCode);
};

} // namespace zuno::runner
