#include "ViewerDetachedSession.h"

#include <QJsonDocument>

namespace zuno {

namespace {
QString asText(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double:
        return QString::number(v.toDouble(), 'g', 17);
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return {};
    }
}
} // namespace

std::optional<ViewerDetachedSession> ViewerDetachedSession::fromDynamic(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    ViewerDetachedSession s{asText(o.value(QLatin1String("id"))), asText(o.value(QLatin1String("code"))),
                            asText(o.value(QLatin1String("password"))),
                            asText(o.value(QLatin1String("resumeToken")))};
    if (s.id.isEmpty() || s.code.isEmpty() || s.password.isEmpty())
        return std::nullopt;
    return s;
}

QJsonObject ViewerDetachedSession::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id}, {QStringLiteral("code"), code}, {QStringLiteral("password"), password}};
    if (!resumeToken.isEmpty())
        o.insert(QStringLiteral("resumeToken"), resumeToken);
    return o;
}

} // namespace zuno
