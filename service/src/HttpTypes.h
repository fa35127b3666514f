#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <stdexcept>

// What a route handler sees of a request: decoded, independent of the HTTP server classes.
struct HttpRequest
{
    QByteArray method;            // "GET", "POST", ...
    QString path;                 // decoded path, without query
    QUrlQuery query;
    QByteArray body;
    QHostAddress remoteAddress;
    QList<QPair<QByteArray, QByteArray>> headers;
    QHash<QString, QString> pathArgs; // values of the {name} segments of the matched route

    QByteArray header(const QByteArray &name) const;
    QString arg(const QString &name) const { return pathArgs.value(name); }
};

struct HttpResponse
{
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    static HttpResponse json(int status, const QJsonObject &object);
    static HttpResponse json(int status, const QJsonArray &array);
    // The error form every client reads: {"message": "..."}.
    static HttpResponse error(int status, const QString &message);
    static HttpResponse raw(int status, const QByteArray &contentType, const QByteArray &body);
};

// Thrown by handlers and body readers for a request that cannot be served as sent.
// The server turns it into a JSON error answer; it never escapes as a crash.
class HttpError : public std::runtime_error
{
public:
    HttpError(int status, const QString &message)
        : std::runtime_error(message.toStdString()), m_status(status), m_message(message)
    {
    }
    int status() const { return m_status; }
    const QString &message() const { return m_message; }

private:
    int m_status;
    QString m_message;
};
