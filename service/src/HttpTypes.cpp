/*
 * Header lookup and the constructors of HttpResponse; both JSON forms and error go through raw
 * with compact serialization.
 */
#include "HttpTypes.h"

#include <QJsonDocument>

QByteArray HttpRequest::header(const QByteArray &name) const
{
    // Names match case-insensitively, and the first match wins when a header repeats; an absent
    // header gives an empty array, which looks the same as a header with an empty value.
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

HttpResponse HttpResponse::json(int status, const QJsonObject &object)
{
    return raw(status, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact));
}

HttpResponse HttpResponse::json(int status, const QJsonArray &array)
{
    return raw(status, "application/json", QJsonDocument(array).toJson(QJsonDocument::Compact));
}

HttpResponse HttpResponse::error(int status, const QString &message)
{
    // For example, error(404, "Not found") gives the body {"message":"Not found"}.
    return json(status, QJsonObject{{QStringLiteral("message"), message}});
}

HttpResponse HttpResponse::raw(int status, const QByteArray &contentType, const QByteArray &body)
{
    HttpResponse r;
    r.status = status;
    r.contentType = contentType;
    r.body = body;
    return r;
}
