/*
 * Turns an ApiError into text: the server's "message" field when one is present, or a log line for
 * each kind of error.
 */
#include "ApiError.h"

#include <QJsonObject>

namespace zuno {

QString ApiError::serverMessage() const
{
    // Connection and time-out errors carry no body, and an array or scalar body holds no message
    // field.
    if (!hasResponse() || !body.isObject())
        return {};
    const QJsonValue m = body.toObject().value(QLatin1String("message"));
    return m.isString() ? m.toString() : QString();
}

QString ApiError::messageOr(const QString &fallback) const
{
    const QString m = serverMessage();
    return m.isEmpty() ? fallback : m;
}

QString ApiError::toString() const
{
    switch (kind) {
    case Kind::Timeout:
        return QStringLiteral("ApiError: timeout");
    case Kind::Connection:
        return QStringLiteral("ApiError: connection error: ") + description;
    case Kind::Status:
        break;
    }
    const QString m = serverMessage();
    // Example: status 404 with body {"message":"x"} gives "ApiError: status 404: x"; without a
    // message it is just "ApiError: status 404".
    return QStringLiteral("ApiError: status %1%2").arg(status).arg(m.isEmpty() ? QString() : QStringLiteral(": ") + m);
}

} // namespace zuno
