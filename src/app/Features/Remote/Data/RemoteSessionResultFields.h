#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace zuno {

// Strict readers shared by the remote-session result records: a key that is
// missing or has another JSON type is an error, never a default.
class RemoteSessionResultFields {
public:
    // The body as an object; `error` set when it is not one (empty body included).
    static std::optional<QJsonObject> object(const QJsonValue &body, QString *error);
    static std::optional<QString> requiredText(const QJsonObject &object, const QString &key, QString *error);
    static std::optional<bool> requiredBool(const QJsonObject &object, const QString &key, QString *error);
};

} // namespace zuno
