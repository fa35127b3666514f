/*
 * Reads single fields of signaling messages by fixed rules. Each reader looks at one key and turns
 * an absent, null or wrongly typed value into a fixed answer, so host and viewer decide alike for
 * the same message. Candidates are parsed by SignalingIceCandidate::fromJson, both for single
 * "ice" messages and for each element of a snapshot's list.
 */
#include "SignalingMessageReader.h"

#include <QJsonArray>
#include <QJsonValue>

namespace zuno {

namespace {

bool isTrueOrTrueText(const QJsonValue &v)
{
    // Only the Boolean true or the exact text "true" counts; "TRUE", "1" and the number 1 do not.
    return (v.isBool() && v.toBool()) || (v.isString() && v.toString() == QLatin1String("true"));
}

std::optional<QString> nonEmptyText(const QJsonValue &v)
{
    if (!v.isString() || v.toString().isEmpty())
        return std::nullopt;
    return v.toString();
}

} // namespace

QString SignalingMessageReader::type(const QJsonObject &message)
{
    return message.value(QLatin1String("type")).toString();
}

std::optional<QString> SignalingMessageReader::text(const QJsonObject &message, const QString &key)
{
    const QJsonValue v = message.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

QString SignalingMessageReader::textOr(const QJsonObject &message, const QString &key, const QString &fallback)
{
    const std::optional<QString> v = text(message, key);
    // Only a blank value falls back. A value with surrounding blanks is returned untrimmed, so "
    // host " stays " host ".
    return v && !v->trimmed().isEmpty() ? *v : fallback;
}

bool SignalingMessageReader::isApproved(const QJsonObject &message)
{
    const QJsonValue v = message.value(QLatin1String("approved"));
    return v.isBool() && v.toBool();
}

bool SignalingMessageReader::isSilentReconnect(const QJsonObject &message)
{
    return isTrueOrTrueText(message.value(QLatin1String("silentReconnect")));
}

bool SignalingMessageReader::hostAcceptsIce(const QJsonObject &message)
{
    return !isTrueOrTrueText(message.value(QLatin1String("fromHost")));
}

bool SignalingMessageReader::viewerAcceptsIce(const QJsonObject &message)
{
    // Example: false or "yes" gives false, while the number 0 or a null falls through to true.
    const QJsonValue v = message.value(QLatin1String("fromHost"));
    if (v.isBool())
        return v.toBool();
    if (v.isString())
        return v.toString() == QLatin1String("true");
    return true;
}

std::optional<SignalingIceCandidate> SignalingMessageReader::iceCandidate(const QJsonObject &message)
{
    return SignalingIceCandidate::fromJson(message);
}

std::optional<QString> SignalingMessageReader::sdp(const QJsonObject &message)
{
    return nonEmptyText(message.value(QLatin1String("sdp")));
}

std::optional<QString> SignalingMessageReader::snapshotOffer(const QJsonObject &message)
{
    return nonEmptyText(message.value(QLatin1String("offer")));
}

QList<SignalingIceCandidate> SignalingMessageReader::snapshotCandidates(const QJsonObject &message)
{
    QList<SignalingIceCandidate> out;
    // toArray of a missing or non-list value is empty, so the loop does not run.
    for (const QJsonValue &element : message.value(QLatin1String("hostIce")).toArray()) {
        if (!element.isObject())
            continue;
        const QJsonObject o = element.toObject();
        // Unlike the other skips, this stops reading. With [{"candidate":"a"}, {"candidate":1},
        // {"candidate":"b"}] only "a" is returned.
        if (!o.value(QLatin1String("candidate")).isString())
            break;
        // An empty text candidate or a bad "sdpMLineIndex" fails fromJson here; that element is
        // skipped and reading goes on.
        if (auto candidate = SignalingIceCandidate::fromJson(o))
            out.append(*candidate);
    }
    return out;
}

std::optional<QString> SignalingMessageReader::resumeToken(const QJsonObject &message)
{
    return nonEmptyText(message.value(QLatin1String("resumeToken")));
}

} // namespace zuno
