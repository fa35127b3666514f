/*
 * Converts between typed session-code text and its grouped display form by keeping only ASCII
 * digits and inserting blanks after the 1st and 4th digits.
 */
#include "ViewerConnectionCode.h"

namespace zuno {

QString ViewerConnectionCode::normalizeCode(const QString &text)
{
    QString digits;
    digits.reserve(text.size());
    for (const QChar c : text) {
        // Only ASCII digits: other Unicode digits are not part of a code.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    return digits;
}

QString ViewerConnectionCode::formatHostCode(const QString &text)
{
    const QString digits = normalizeCode(text);
    if (digits.size() != kDigits)
        return text;
    // For example, "1234567" gives "1 234 567", while "12-345" has five digits and comes back
    // unchanged as "12-345".
    return digits.left(1) + QLatin1Char(' ') + digits.mid(1, 3) + QLatin1Char(' ') + digits.mid(4, 3);
}

QString ViewerConnectionCode::formatCodeField(const QString &text)
{
    // Extra digits are cut to seven: "123456789" gives "1 234 567", nine characters, and "12345"
    // gives "1 234 5".
    const QString digits = normalizeCode(text).left(kDigits);
    QString out;
    out.reserve(kFieldMaxLength);
    for (int i = 0; i < digits.size(); ++i) {
        if (i == 1 || i == 4)
            out.append(QLatin1Char(' '));
        out.append(digits.at(i));
    }
    return out;
}

} // namespace zuno
