#pragma once

#include <QByteArray>
#include <QString>

// Every secret or identifier the service hands out comes from the operating
// system's secure source (QRandomGenerator::system()), never from a seeded PRNG.
namespace SecureRandom {

QByteArray bytes(int count);
// Decimal digits, each uniform in 0..9 (rejection-free: bounded() is unbiased).
QString digits(int count);
// 128 random bits with the version/variant bits of a v4 UUID, without braces.
QString uuidV4();
// The first 8 characters of an identifier, for log lines: enough to follow one
// session through the log, not enough to join it (the id is its only key).
inline QString logId(const QString &id) { return id.left(8) + QStringLiteral("..."); }

} // namespace SecureRandom
