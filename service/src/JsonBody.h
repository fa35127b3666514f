#pragma once

#include "HttpTypes.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Strict reader of a JSON object request body. Every failure throws HttpError
// with a 4xx status and a message naming the field, never a 500.
class JsonBody
{
public:
    // Parses `body` as a JSON object no larger than maxBytes (413 above it, 400 when not an object).
    JsonBody(const QByteArray &body, qsizetype maxBytes);

    const QJsonObject &object() const { return m_object; }
    const QByteArray &raw() const { return m_raw; }

    QString requiredString(const QString &key, qsizetype maxChars) const;
    std::optional<QString> optionalString(const QString &key, qsizetype maxChars) const; // absent or null -> nullopt
    qint64 requiredInteger(const QString &key, qint64 min, qint64 max) const;

private:
    QJsonValue valueOf(const QString &key) const;

    QByteArray m_raw;
    QJsonObject m_object;
};

// Reads a file that must hold one JSON object (seed, configuration). On failure
// returns nothing and sets `error` to "<what> <path> ...".
std::optional<QJsonObject> readJsonObjectFile(const QString &path, const QString &what, QString *error);
