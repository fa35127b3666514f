#include "SignalingResumeToken.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <array>

namespace zuno {

QString SignalingResumeToken::generate()
{
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), int(sizeof(words)));
    return QString::fromLatin1(bytes.toHex());
}

bool SignalingResumeToken::matches(const QString &expected, const QString &presented)
{
    if (expected.isEmpty())
        return false;
    const QByteArray a = expected.toUtf8();
    const QByteArray b = presented.toUtf8();
    // Look at every byte of the expected token whatever the input, so the time
    // taken says nothing about how much of a guess was right.
    unsigned diff = unsigned(a.size() ^ b.size());
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= unsigned(quint8(a[i]) ^ quint8(i < b.size() ? b[i] : 0));
    return diff == 0;
}

} // namespace zuno
