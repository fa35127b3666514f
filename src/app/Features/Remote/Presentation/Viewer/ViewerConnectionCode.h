#pragma once

#include <QString>

namespace zuno {

// Session codes as the workspace reads and shows them: seven digits, shown
// grouped as "1 234 567".
class ViewerConnectionCode {
public:
    static constexpr int kDigits = 7;
    // The longest text the code field holds ("D DDD DDD").
    static constexpr int kFieldMaxLength = 9;

    // Every non-digit removed.
    static QString normalizeCode(const QString &text);
    // Seven digits become "D DDD DDD"; any other text is returned unchanged.
    static QString formatHostCode(const QString &text);
    // The code field's formatter, run on every edit: the first seven digits,
    // with a blank before the 2nd and the 5th digit. The caret goes to the end.
    static QString formatCodeField(const QString &text);
};

} // namespace zuno
