/*
 * Draws random bytes, decimal digit strings and version-4 UUID text from Qt's system random
 * generator; a count of 0 gives an empty result.
 */
#include "SecureRandom.h"

#include <QRandomGenerator>

namespace SecureRandom {

QByteArray bytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    auto *gen = QRandomGenerator::system();
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<char>(gen->bounded(256));
    return out;
}

QString digits(int count)
{
    QString out;
    out.reserve(count);
    auto *gen = QRandomGenerator::system();
    for (int i = 0; i < count; ++i)
        out.append(QChar(u'0' + gen->bounded(10)));
    return out;
}

QString uuidV4()
{
    QByteArray b = bytes(16);
    // Sets the version nibble to 4 and the top two bits of byte 8 to binary 10, the variant bits
    // of a standard UUID.
    b[6] = static_cast<char>((static_cast<quint8>(b[6]) & 0x0F) | 0x40);
    b[8] = static_cast<char>((static_cast<quint8>(b[8]) & 0x3F) | 0x80);
    // toHex gives 32 lowercase hex characters, grouped here 8-4-4-4-12.
    const QByteArray hex = b.toHex();
    return QString::fromLatin1(hex.left(8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-'
                               + hex.mid(16, 4) + '-' + hex.mid(20, 12));
}

} // namespace SecureRandom
