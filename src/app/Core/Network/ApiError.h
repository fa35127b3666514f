#pragma once

#include <QJsonValue>
#include <QString>

namespace zuno {

// The HTTP client's single error type: no connection, a time-out, or a
// non-success status with the decoded response body attached.
struct ApiError {
    enum class Kind { Connection, Timeout, Status };
    Kind kind = Kind::Connection;
    int status = 0;          // HTTP status; 0 when no response came
    QJsonValue body;         // decoded JSON body, or the body as a string when not JSON
    QString description;     // the transport's own text, for logs and reports

    bool hasResponse() const { return kind == Kind::Status; }
    // The body's "message" text when the body is a JSON object holding one.
    QString serverMessage() const;
    // serverMessage(), or `fallback` when there is none.
    QString messageOr(const QString &fallback) const;
    QString toString() const;
};

} // namespace zuno
