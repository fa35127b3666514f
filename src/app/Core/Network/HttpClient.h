#pragma once

#include "ApiError.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace zuno {

class ApiBaseConfig;
class AuthTokenStorage;

struct HttpResponse {
    int status = 0;
    QJsonValue data; // decoded JSON when the response declares JSON, otherwise the text
    bool isJson = false;
};

// Outcome of one request: a response with a 2xx status, or an ApiError.
struct HttpResult {
    std::optional<HttpResponse> response;
    std::optional<ApiError> error;
    bool ok() const { return response.has_value(); }
};

// The HTTP client made by ApiClient::create: JSON bodies, 20 s time-outs, and an
// interceptor that applies the current base address and bearer token to every
// request. Callbacks run on the UI thread; with a `context`, only while it lives.
class HttpClient {
public:
    using Callback = std::function<void(const HttpResult &)>;
    static constexpr int kTimeoutMs = 20000;

    HttpClient(QNetworkAccessManager &network, const ApiBaseConfig &baseConfig, const AuthTokenStorage &tokens);

    QNetworkReply *get(const QString &path, QObject *context, Callback done) const;
    QNetworkReply *post(const QString &path, const QJsonObject &body, QObject *context, Callback done) const;
    QNetworkReply *send(const QByteArray &verb, const QString &path, const std::optional<QJsonValue> &body,
                        QObject *context, Callback done) const;

private:
    QNetworkAccessManager &m_network;
    const ApiBaseConfig &m_baseConfig;
    const AuthTokenStorage &m_tokens;
};

} // namespace zuno
