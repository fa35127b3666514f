/*
 * Strict readers for JSON: JsonBody parses a request body once in its constructor and hands out
 * typed, bounded fields, throwing HttpError for any mismatch. readJsonObjectFile reads a whole
 * file that must hold one JSON object and reports failure through an error text instead of
 * throwing.
 */
#include "JsonBody.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

JsonBody::JsonBody(const QByteArray &body, qsizetype maxBytes)
    : m_raw(body)
{
    // The size check comes before parsing, so an oversized body is rejected with 413 without being
    // parsed.
    if (body.size() > maxBytes)
        throw HttpError(413, QStringLiteral("Request body is too large (limit %1 bytes).").arg(maxBytes));
    // An empty or whitespace-only body gets the same message as valid JSON that is not an object.
    if (body.trimmed().isEmpty())
        throw HttpError(400, QStringLiteral("Request body must be a JSON object."));
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError)
        throw HttpError(400, QStringLiteral("Request body is not valid JSON: %1").arg(err.errorString()));
    if (!doc.isObject())
        throw HttpError(400, QStringLiteral("Request body must be a JSON object."));
    m_object = doc.object();
}

QJsonValue JsonBody::valueOf(const QString &key) const
{
    return m_object.value(key);
}

QString JsonBody::requiredString(const QString &key, qsizetype maxChars) const
{
    const QJsonValue v = valueOf(key);
    // An absent key and an explicit null are both treated as missing.
    if (v.isUndefined() || v.isNull())
        throw HttpError(400, QStringLiteral("Field \"%1\" is required.").arg(key));
    if (!v.isString())
        throw HttpError(400, QStringLiteral("Field \"%1\" must be a text.").arg(key));
    const QString s = v.toString();
    // size() counts UTF-16 units, so a character outside the Basic Multilingual Plane counts as 2
    // toward maxChars.
    if (s.size() > maxChars)
        throw HttpError(400, QStringLiteral("Field \"%1\" is longer than %2 characters.").arg(key).arg(maxChars));
    return s;
}

std::optional<QString> JsonBody::optionalString(const QString &key, qsizetype maxChars) const
{
    const QJsonValue v = valueOf(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    // A present value of the wrong type or length still fails here, just as it would for a
    // required field.
    return requiredString(key, maxChars);
}

qint64 JsonBody::requiredInteger(const QString &key, qint64 min, qint64 max) const
{
    const QJsonValue v = valueOf(key);
    if (v.isUndefined() || v.isNull())
        throw HttpError(400, QStringLiteral("Field \"%1\" is required.").arg(key));
    // NaN is the fallback for non-numbers, and isDouble() rejects texts and booleans; for example,
    // 3.0 passes and 3.5 fails.
    const double d = v.toDouble(std::nan(""));
    if (!v.isDouble() || !std::isfinite(d) || std::floor(d) != d)
        throw HttpError(400, QStringLiteral("Field \"%1\" must be an integer.").arg(key));
    // The range is checked in double before the cast, so the cast only runs on a whole number
    // between min and max.
    if (d < double(min) || d > double(max))
        throw HttpError(400, QStringLiteral("Field \"%1\" must be between %2 and %3.").arg(key).arg(min).arg(max));
    return static_cast<qint64>(d);
}

std::optional<QJsonObject> readJsonObjectFile(const QString &path, const QString &what, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1 %2: %3").arg(what, path, f.errorString());
        return std::nullopt;
    }
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
    // When the JSON parses but is not an object, errorString() describes no parse error, so the
    // message ends with that text.
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = QStringLiteral("%1 %2 is not a JSON object: %3").arg(what, path, pe.errorString());
        return std::nullopt;
    }
    return doc.object();
}
