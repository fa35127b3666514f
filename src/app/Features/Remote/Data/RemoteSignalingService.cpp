/*
 * Issues the remote-session REST calls through the shared HttpClient and turns each answer into a
 * typed result with the parsing() adapter. createSession also stores the returned host token in
 * the HostSessionTokens holder, and refreshCredentials later sends it back for that session.
 * Static helpers normalize an entered code, keep only usable ICE server entries and percent-encode
 * session identifiers in paths.
 */
#include "RemoteSignalingService.h"

#include "Core/Network/HttpClient.h"
#include "HostSessionTokens.h"
#include "RemoteSessionResultFields.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>

namespace zuno {

namespace {

// Turns an HTTP outcome into a record, or into an error when either the call or
// the parse failed. The answer is parsed even when nobody waits for it: parsing
// a created session also remembers its host token.
template<typename T, typename Parse>
HttpClient::Callback parsing(RemoteSignalingCallback<T> done, Parse parse)
{
    return [done = std::move(done), parse](const HttpResult &result) {
        // A failed HTTP call is reported as Kind::Http and the body is never parsed.
        if (!result.ok()) {
            if (done)
                done(RemoteSignalingResult<T>::failure(RemoteSignalingError::fromHttp(*result.error)));
            return;
        }
        QString error;
        std::optional<T> value = parse(result.response->data, &error);
        if (!done)
            return;
        // A parse failure becomes Kind::InvalidResponse carrying the reader's text, for example
        // "missing \"code\"".
        if (!value) {
            done(RemoteSignalingResult<T>::failure(RemoteSignalingError::invalidResponse(error)));
            return;
        }
        done(RemoteSignalingResult<T>::success(std::move(*value)));
    };
}

} // namespace

// Without a holder of its own, the service creates a private one; see the two-argument
// constructor.
RemoteSignalingService::RemoteSignalingService(std::shared_ptr<HttpClient> client)
    : RemoteSignalingService(std::move(client), nullptr)
{
}

RemoteSignalingService::RemoteSignalingService(std::shared_ptr<HttpClient> client,
                                               std::shared_ptr<HostSessionTokens> hostTokens)
    : m_client(std::move(client))
    , m_hostTokens(hostTokens ? std::move(hostTokens) : std::make_shared<HostSessionTokens>())
{
}

void RemoteSignalingService::createSession(const QString &hostKey, QObject *context,
                                           RemoteSignalingCallback<CreateSessionResult> done) const
{
    // The token is read next to the record, not into it: callers have no use for it.
    auto parse = [tokens = m_hostTokens](const QJsonValue &body, QString *error) -> std::optional<CreateSessionResult> {
        std::optional<CreateSessionResult> result = CreateSessionResult::fromJson(body, error);
        if (!result)
            return std::nullopt;
        // The host token is read from the same body after the record itself has been accepted.
        const auto token = RemoteSessionResultFields::requiredText(body.toObject(), QStringLiteral("hostToken"), error);
        if (!token)
            return std::nullopt;
        // requiredText accepts an empty string, so an empty token is refused here and nothing is
        // remembered.
        if (token->isEmpty()) {
            if (error)
                *error = QStringLiteral("\"hostToken\" is empty");
            return std::nullopt;
        }
        // The token is remembered only after every check passed, keyed by the new session's
        // identifier.
        tokens->remember(result->sessionId(), *token);
        return result;
    };
    m_client->post(QStringLiteral("/api/remote/sessions"), QJsonObject{{QStringLiteral("hostKey"), hostKey}}, context,
                   parsing<CreateSessionResult>(std::move(done), std::move(parse)));
}

void RemoteSignalingService::validateSession(const QString &code, const QString &password, QObject *context,
                                             RemoteSignalingCallback<ValidateSessionResult> done) const
{
    // The code is normalized before sending, so codes typed with spaces still match.
    const QJsonObject body{{QStringLiteral("code"), normalizeCode(code)}, {QStringLiteral("password"), password}};
    m_client->post(QStringLiteral("/api/remote/sessions/validate"), body, context,
                   parsing<ValidateSessionResult>(std::move(done), &ValidateSessionResult::fromJson));
}

void RemoteSignalingService::refreshCredentials(const QString &sessionId, QObject *context,
                                                RemoteSignalingCallback<RefreshCredentialsResult> done) const
{
    std::optional<QJsonValue> body;
    // Without a remembered token the POST is sent with no body at all, not with an empty object.
    if (const std::optional<QString> token = m_hostTokens->tokenFor(sessionId))
        body = QJsonObject{{QStringLiteral("hostToken"), *token}};
    // send() is used because the body is optional, which the post() call above does not allow for.
    m_client->send("POST", refreshPath(sessionId), body, context,
                   parsing<RefreshCredentialsResult>(std::move(done), &RefreshCredentialsResult::fromJson));
}

void RemoteSignalingService::fetchRtcConfiguration(QObject *context, RemoteSignalingCallback<QJsonObject> done) const
{
    m_client->get(QStringLiteral("/api/remote/ice-config"), context,
                  parsing<QJsonObject>(std::move(done), &RemoteSignalingService::normalizeRtcConfiguration));
}

QString RemoteSignalingService::normalizeCode(const QString &code)
{
    // Unicode mode makes \s also match non-ASCII spaces; the pattern is compiled once for all
    // calls. Example: "123 456" becomes "123456".
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString normalized = code;
    normalized.remove(whiteSpace);
    return normalized.trimmed();
}

std::optional<QJsonObject> RemoteSignalingService::normalizeRtcConfiguration(const QJsonValue &body, QString *error)
{
    if (!body.isObject()) {
        if (error)
            *error = QStringLiteral("the body is not a JSON object");
        return std::nullopt;
    }
    const QJsonValue servers = body.toObject().value(QLatin1String("iceServers"));
    QJsonArray out;
    for (const QJsonValue &element : servers.toArray()) { // a non-list reads as empty
        // Entries that are not objects, or whose "urls" is neither a string nor a list, are
        // skipped instead of failing the call.
        if (!element.isObject())
            continue;
        const QJsonObject server = element.toObject();
        const QJsonValue urls = server.value(QLatin1String("urls"));
        if (!urls.isString() && !urls.isArray())
            continue;
        QJsonObject normalized{{QStringLiteral("urls"), urls}};
        // Only non-empty string credentials are copied: {"urls":"stun:x","username":""} becomes
        // {"urls":"stun:x"}.
        for (const QLatin1String key : {QLatin1String("username"), QLatin1String("credential")}) {
            const QJsonValue v = server.value(key);
            if (v.isString() && !v.toString().isEmpty())
                normalized.insert(key, v);
        }
        out.append(normalized);
    }
    // Any object body succeeds, with a possibly empty "iceServers" list.
    return QJsonObject{{QStringLiteral("iceServers"), out}};
}

QString RemoteSignalingService::refreshPath(const QString &sessionId)
{
    // Identifiers come from the service, but a "/", "?" or "#" in one must not
    // reach another endpoint of the same service with our bearer token.
    return QStringLiteral("/api/remote/sessions/") + QString::fromLatin1(QUrl::toPercentEncoding(sessionId)) +
           QStringLiteral("/refresh");
}

} // namespace zuno
