/*
 * Implements the strict field readers. Each returns a value only when the JSON type matches
 * exactly. Otherwise it writes a short reason into the optional `error` pointer and returns
 * nothing. The reason tells a missing key apart from a key of another type, so callers can pass it
 * on unchanged.
 */
#include "RemoteSessionResultFields.h"

namespace zuno {

namespace {

// Callers may pass a null `error` when they do not need the reason; the text is then simply
// dropped.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString describe(const QString &key, const QJsonValue &value)
{
    // QJsonObject::value yields an undefined value for an absent key, so undefined means
    // "missing"; a present JSON null counts as the wrong type.
    return value.isUndefined() ? QStringLiteral("missing \"%1\"").arg(key)
                               : QStringLiteral("\"%1\" has the wrong type").arg(key);
}

} // namespace

std::optional<QJsonObject> RemoteSessionResultFields::object(const QJsonValue &body, QString *error)
{
    if (!body.isObject()) {
        setError(error, QStringLiteral("the body is not a JSON object"));
        return std::nullopt;
    }
    return body.toObject();
}

std::optional<QString> RemoteSessionResultFields::requiredText(const QJsonObject &object, const QString &key,
                                                               QString *error)
{
    const QJsonValue v = object.value(key);
    if (!v.isString()) {
        setError(error, describe(key, v));
        return std::nullopt;
    }
    return v.toString();
}

std::optional<bool> RemoteSessionResultFields::requiredBool(const QJsonObject &object, const QString &key,
                                                            QString *error)
{
    const QJsonValue v = object.value(key);
    if (!v.isBool()) {
        setError(error, describe(key, v));
        return std::nullopt;
    }
    return v.toBool();
}

} // namespace zuno
