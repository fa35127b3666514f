/*
 * Parses, prints and keys one ICE candidate of the signaling channel. fromJson checks an incoming
 * object before anything is kept. key() gives a text that is equal for candidates whose three
 * fields are equal, so receivers can drop repeats. toJson and toIceMessage write the same three
 * fields back, absent values as JSON null.
 */
#include "SignalingIceCandidate.h"

#include <QJsonValue>

#include <cmath>

namespace zuno {

namespace {

// SDP media sections are few; anything outside this range cannot name one.
constexpr double kMaxMLineIndex = 65535;

} // namespace

SignalingIceCandidate::SignalingIceCandidate(QString candidate, std::optional<QString> sdpMid,
                                             std::optional<int> sdpMLineIndex)
    : m_candidate(std::move(candidate)), m_sdpMid(std::move(sdpMid)), m_sdpMLineIndex(sdpMLineIndex)
{
}

std::optional<SignalingIceCandidate> SignalingIceCandidate::fromJson(const QJsonObject &object)
{
    // A missing "candidate" reads as undefined, fails isString, and refuses the whole object.
    const QJsonValue candidate = object.value(QLatin1String("candidate"));
    if (!candidate.isString() || candidate.toString().isEmpty())
        return std::nullopt;

    const QJsonValue mid = object.value(QLatin1String("sdpMid"));
    std::optional<QString> sdpMid;
    // A number, object or null here is no error: sdpMid is just kept absent.
    if (mid.isString())
        sdpMid = mid.toString();

    const QJsonValue index = object.value(QLatin1String("sdpMLineIndex"));
    std::optional<int> sdpMLineIndex;
    if (index.isDouble()) {
        const double d = index.toDouble();
        // JSON numbers arrive as doubles. 1.5, -1, NaN and 70000 are refused, so the cast below
        // never truncates or overflows; 3.0 passes as 3.
        if (!std::isfinite(d) || std::trunc(d) != d || d < 0 || d > kMaxMLineIndex)
            return std::nullopt;
        sdpMLineIndex = static_cast<int>(d);
    } else if (!index.isNull() && !index.isUndefined()) {
        return std::nullopt;
    }
    return SignalingIceCandidate(candidate.toString(), sdpMid, sdpMLineIndex);
}

QString SignalingIceCandidate::key() const
{
    const QString null = QStringLiteral("null");
    // Example: candidate "c", no sdpMid, index 0 gives "c|null|0". An sdpMid whose text is "null"
    // gives the same key as an absent one.
    return m_candidate + QLatin1Char('|') + m_sdpMid.value_or(null) + QLatin1Char('|') +
           (m_sdpMLineIndex ? QString::number(*m_sdpMLineIndex) : null);
}

QJsonObject SignalingIceCandidate::toJson() const
{
    return QJsonObject{
        {QStringLiteral("candidate"), m_candidate},
        {QStringLiteral("sdpMid"), m_sdpMid ? QJsonValue(*m_sdpMid) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("sdpMLineIndex"), m_sdpMLineIndex ? QJsonValue(*m_sdpMLineIndex) : QJsonValue(QJsonValue::Null)},
    };
}

QJsonObject SignalingIceCandidate::toIceMessage(bool fromHost) const
{
    QJsonObject message = toJson();
    message.insert(QStringLiteral("type"), QStringLiteral("ice"));
    message.insert(QStringLiteral("fromHost"), fromHost);
    return message;
}

} // namespace zuno
