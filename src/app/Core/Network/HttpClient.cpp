/*
 * Sends JSON requests through a shared QNetworkAccessManager and hands each finished reply, turned
 * into an HttpResult, to a callback. send() builds the request from the base address and token
 * current at call time, picks the manager method for the verb, and connects the reply's finished
 * signal. toResult() then decodes the body and sorts the outcome into a 2xx response, a status
 * error or a transport error. get() and post() are thin forms of send().
 */
#include "HttpClient.h"

#include "ApiBaseConfig.h"
#include "Core/Auth/AuthTokenStorage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace zuno {

namespace {

// The body is decoded first so that both a success and a status error carry it. It is parsed as
// JSON only when the Content-Type mentions "json", such as "application/problem+json".
HttpResult toResult(QNetworkReply *reply)
{
    HttpResult result;
    const QByteArray bytes = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString().toLower();

    QJsonValue data;
    bool isJson = false;
    if (contentType.contains(QLatin1String("json"))) {
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
        if (err.error == QJsonParseError::NoError) {
            isJson = true;
            // A parsed document holds either an array or an object, so the other case is the
            // object.
            data = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
        } else {
            // Scalars such as `true` or `"x"` are valid JSON too.
            const QJsonDocument wrapped = QJsonDocument::fromJson("[" + bytes + "]", &err);
            // Example: body 42 becomes "[42]", which has one element, so data is the number 42. An
            // empty body gives "[]" with no element and stays text.
            if (err.error == QJsonParseError::NoError && wrapped.array().size() == 1) {
                isJson = true;
                data = wrapped.array().at(0);
            }
        }
    }
    if (!isJson)
        data = QString::fromUtf8(bytes);

    // Status 0 means no HTTP response arrived. The transfer time-out and abort() both end with
    // OperationCanceledError, so an abort by the caller is also reported as Timeout.
    if (status == 0) {
        ApiError e;
        e.kind = reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError
                     ? ApiError::Kind::Timeout
                     : ApiError::Kind::Connection;
        e.description = reply->errorString();
        result.error = e;
    } else if (status < 200 || status > 299) {
        // Any status outside 200 to 299, 1xx and 3xx included, is a Status error carrying the
        // decoded body.
        ApiError e;
        e.kind = ApiError::Kind::Status;
        e.status = status;
        e.body = data;
        e.description = reply->errorString();
        result.error = e;
    } else {
        result.response = HttpResponse{status, data, isJson};
    }
    return result;
}

} // namespace

HttpClient::HttpClient(QNetworkAccessManager &network, const ApiBaseConfig &baseConfig, const AuthTokenStorage &tokens)
    : m_network(network), m_baseConfig(baseConfig), m_tokens(tokens)
{
}

QNetworkReply *HttpClient::get(const QString &path, QObject *context, Callback done) const
{
    return send("GET", path, std::nullopt, context, std::move(done));
}

QNetworkReply *HttpClient::post(const QString &path, const QJsonObject &body, QObject *context, Callback done) const
{
    return send("POST", path, QJsonValue(body), context, std::move(done));
}

QNetworkReply *HttpClient::send(const QByteArray &verb, const QString &path, const std::optional<QJsonValue> &body,
                                QObject *context, Callback done) const
{
    // The interceptor: base address and token are read now, for this request.
    QNetworkRequest request(QUrl(ApiBaseConfig::joinUrl(m_baseConfig.effectiveBaseUrl(), path)));
    // Every request declares a JSON body, even a GET that has none.
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(kTimeoutMs);
    // An empty token means no Authorization header, so requests made before a login go out without
    // one.
    const QString token = m_tokens.accessToken();
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());

    QByteArray payload;
    // An array is written as an array and any other value through toObject(). GET passes no body
    // and sends an empty payload.
    if (body) {
        payload = body->isArray() ? QJsonDocument(body->toArray()).toJson(QJsonDocument::Compact)
                                  : QJsonDocument(body->toObject()).toJson(QJsonDocument::Compact);
    }
    QNetworkReply *reply = nullptr;
    // DELETE with a body, and any other verb such as PATCH, go through sendCustomRequest so that
    // the payload can travel.
    if (verb == "GET")
        reply = m_network.get(request);
    else if (verb == "POST")
        reply = m_network.post(request, payload);
    else if (verb == "PUT")
        reply = m_network.put(request, payload);
    else if (verb == "DELETE" && !body)
        reply = m_network.deleteResource(request);
    else
        reply = m_network.sendCustomRequest(request, verb, payload);

    // hasContext separates two cases. A call without a context always runs its callback; a call
    // whose context has since been destroyed has its callback dropped.
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    // The reply is the receiver, so the connection ends together with the reply.
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [reply, guard, hasContext, done = std::move(done)]() {
                         // Scheduled first so the reply is freed even when the callback is
                         // dropped. Because deletion is deferred, the reply stays readable for
                         // toResult below.
                         reply->deleteLater();
                         if (hasContext && !guard)
                             return;
                         if (done)
                             done(toResult(reply));
                     });
    // Callers may abort() the returned reply. finished still fires, and the callback sees a
    // Timeout error.
    return reply;
}

} // namespace zuno
