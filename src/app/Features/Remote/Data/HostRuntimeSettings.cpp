/*
 * Applies a "session-settings" JSON object to the struct. Three local readers look up one key each
 * and report whether it is absent, of the right JSON type, or of the wrong type; they write their
 * output only in the second case. apply walks the keys in a fixed order, clamping numbers to their
 * ranges. The clipboard predicates and maxFileMb derive their answers from the stored values.
 */
#include "HostRuntimeSettings.h"

#include "DataChannelMessages.h"

#include <QJsonValue>

#include <cmath>

namespace zuno {

namespace {
// Absent is kept apart from WrongType so that a missing key keeps the current value while a bad
// one rejects the message.
enum class Read { Absent, Ok, WrongType };

// A JSON null is not undefined, so a null value counts as WrongType here, as in the other readers.
Read readText(const QJsonObject &map, const QString &key, QString *out)
{
    const QJsonValue v = map.value(key);
    if (v.isUndefined())
        return Read::Absent;
    if (!v.isString())
        return Read::WrongType;
    *out = v.toString();
    return Read::Ok;
}

Read readBool(const QJsonObject &map, const QString &key, bool *out)
{
    const QJsonValue v = map.value(key);
    if (v.isUndefined())
        return Read::Absent;
    if (!v.isBool())
        return Read::WrongType;
    *out = v.toBool();
    return Read::Ok;
}

// Qt reports every JSON number as a double, so integers written without a decimal point pass too.
Read readNumber(const QJsonObject &map, const QString &key, double *out)
{
    const QJsonValue v = map.value(key);
    if (v.isUndefined())
        return Read::Absent;
    if (!v.isDouble())
        return Read::WrongType;
    *out = v.toDouble();
    return Read::Ok;
}
} // namespace

bool HostRuntimeSettings::apply(const QJsonObject &map)
{
    // The scratch values are shared across keys; since readers only write on Ok, a stale value is
    // never applied.
    QString text;
    bool flag = false;
    double number = 0;

    // Returning at the first wrong type leaves all later keys unapplied.
    switch (readText(map, QStringLiteral("clipboardSyncMode"), &text)) {
    case Read::WrongType: return false;
    case Read::Ok: clipboardSyncMode = text; break;
    case Read::Absent: break;
    }
    switch (readBool(map, QStringLiteral("autoAcceptFiles"), &flag)) {
    case Read::WrongType: return false;
    case Read::Ok: autoAcceptFiles = flag; break;
    case Read::Absent: break;
    }
    switch (readNumber(map, QStringLiteral("maxFileSizeMb"), &number)) {
    case Read::WrongType: return false;
    // The integer is clamped to 1..2048 MiB before scaling: a value turning into 50 gives
    // 52,428,800 bytes, 0 gives 1 MiB, 5000 gives 2048 MiB.
    case Read::Ok: maxFileBytes = qBound(qint64(1), DataChannelMessages::toInteger(number), qint64(2048)) * kMiB; break;
    // Unlike the other keys, absence resets to the default rather than keeping the old limit.
    case Read::Absent: maxFileBytes = kDefaultMaxFileMb * kMiB; break;
    }
    switch (readBool(map, QStringLiteral("adaptiveQuality"), &flag)) {
    case Read::WrongType: return false;
    case Read::Ok: adaptiveQuality = flag; break;
    case Read::Absent: break;
    }
    switch (readNumber(map, QStringLiteral("targetFps"), &number)) {
    case Read::WrongType: return false;
    // Clamped to 15..60, so 120 becomes 60 and 5 becomes 15.
    case Read::Ok: targetFps = int(qBound(qint64(15), DataChannelMessages::toInteger(number), qint64(60))); break;
    case Read::Absent: break;
    }
    switch (readNumber(map, QStringLiteral("resolutionScale"), &number)) {
    case Read::WrongType: return false;
    // NaN is mapped to full scale explicitly because comparisons with NaN are always false inside
    // qBound; otherwise 0.25 becomes 0.4 and 1.5 becomes 1.0.
    case Read::Ok: resolutionScale = std::isnan(number) ? 1.0 : qBound(0.4, number, 1.0); break;
    case Read::Absent: break;
    }
    switch (readText(map, QStringLiteral("audioQuality"), &text)) {
    case Read::WrongType: return false;
    case Read::Ok: audioQuality = text; break;
    case Read::Absent: break;
    }
    switch (readNumber(map, QStringLiteral("keepAliveSeconds"), &number)) {
    case Read::WrongType: return false;
    // Clamped to 0..60; 0 is accepted.
    case Read::Ok: keepAliveSeconds = int(qBound(qint64(0), DataChannelMessages::toInteger(number), qint64(60))); break;
    case Read::Absent: break;
    }
    return true;
}

bool HostRuntimeSettings::hostMaySend() const
{
    // Any mode text other than the two named here denies this direction, including an unknown one.
    return clipboardSyncMode == QLatin1String("bidirectional") || clipboardSyncMode == QLatin1String("hostToViewer");
}

bool HostRuntimeSettings::hostMayReceive() const
{
    return clipboardSyncMode == QLatin1String("bidirectional") || clipboardSyncMode == QLatin1String("viewerToHost");
}

qint64 HostRuntimeSettings::maxFileMb() const
{
    // Rounded: 1.5 MiB worth of bytes gives 2. Limits set by apply are whole MiB, so those come
    // back exact.
    return qRound64(double(maxFileBytes) / double(kMiB));
}

} // namespace zuno
