/*
 * Converts a viewer session to and from JSON. fromDynamic reads the four fields as scalar text and
 * rejects a session without an id, code or password. toJson writes the fields back, leaving out an
 * empty resume token.
 */
#include "ViewerDetachedSession.h"

#include "Core/Network/JsonText.h"

namespace zuno {

std::optional<ViewerDetachedSession> ViewerDetachedSession::fromDynamic(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    ViewerDetachedSession s{jsonScalarText(o.value(QLatin1String("id"))), jsonScalarText(o.value(QLatin1String("code"))),
                            jsonScalarText(o.value(QLatin1String("password"))),
                            jsonScalarText(o.value(QLatin1String("resumeToken")))};
    // resumeToken may be empty. The other three fields must each be non-empty.
    if (s.id.isEmpty() || s.code.isEmpty() || s.password.isEmpty())
        return std::nullopt;
    return s;
}

QJsonObject ViewerDetachedSession::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id}, {QStringLiteral("code"), code}, {QStringLiteral("password"), password}};
    // Omitting the empty token means that reading the output back yields an equal struct.
    if (!resumeToken.isEmpty())
        o.insert(QStringLiteral("resumeToken"), resumeToken);
    return o;
}

} // namespace zuno
