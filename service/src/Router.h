#pragma once

#include "HttpTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Method + path-pattern routing. A pattern is a path whose segments are either
// literal or "{name}" (one non-empty segment, handed to the handler as pathArgs).
class Router
{
public:
    using Handler = std::function<HttpResponse(HttpRequest &)>;

    struct Match
    {
        enum Kind { None, Found, WrongMethod } kind = None;
        const Handler *handler = nullptr;
        QString pattern; // for the log line: never carries the argument values
        QHash<QString, QString> args;
    };

    void add(const QByteArray &method, const QString &pattern, Handler handler);
    Match match(const QByteArray &method, const QString &path) const;

private:
    struct Route
    {
        QByteArray method;
        QString pattern;
        QStringList segments;
        Handler handler;
    };
    QList<Route> m_routes;
};
