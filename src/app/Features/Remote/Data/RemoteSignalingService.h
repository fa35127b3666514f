#pragma once

#include "CreateSessionResult.h"
#include "RefreshCredentialsResult.h"
#include "RemoteSignalingResult.h"
#include "ValidateSessionResult.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <memory>
#include <optional>

class QObject;

namespace zuno {

class HostSessionTokens;
class HttpClient;

// Client of the four REST operations of remote sessions. Holds the shared HTTP
// client and adds nothing to it: no retry, no caching, no catching. Every
// failure (transport, status, an answer of the wrong shape) reaches the caller
// as an error; nothing is shown or logged here.
//
// The one thing it keeps: the host token of each session it created, in the
// window's HostSessionTokens. The service answers a refresh, and admits a host
// socket, only with that token (the session id alone is known to every
// viewer), so refreshCredentials adds it by itself and RemoteSignalingChannel
// reads it from the same holder. Callers never see the token.
//
// Callbacks run on the UI thread, and only while `context` (when given) lives.
// Calls may overlap.
class RemoteSignalingService {
public:
    // With a holder of its own: only a channel given the same holder can join
    // the created sessions as host. Prefer the window's registered holder.
    explicit RemoteSignalingService(std::shared_ptr<HttpClient> client);
    RemoteSignalingService(std::shared_ptr<HttpClient> client, std::shared_ptr<HostSessionTokens> hostTokens);

    // POST /api/remote/sessions {"hostKey"}. The answer must also carry a text
    // "hostToken"; it is remembered for the new session before `done` runs.
    void createSession(const QString &hostKey, QObject *context,
                       RemoteSignalingCallback<CreateSessionResult> done) const;
    // POST /api/remote/sessions/validate {"code": normalised code, "password": as typed}.
    void validateSession(const QString &code, const QString &password, QObject *context,
                         RemoteSignalingCallback<ValidateSessionResult> done) const;
    // POST /api/remote/sessions/{sessionId}/refresh with {"hostToken"} of a
    // session created here; without a body for any other session (the service
    // then refuses it with 403).
    void refreshCredentials(const QString &sessionId, QObject *context,
                            RemoteSignalingCallback<RefreshCredentialsResult> done) const;
    // GET /api/remote/ice-config; completes with {"iceServers": [...]} ready to be
    // used as a peer connection's configuration.
    void fetchRtcConfiguration(QObject *context, RemoteSignalingCallback<QJsonObject> done) const;

    // Every run of white space removed, then trimmed ("12 34 56" -> "123456").
    static QString normalizeCode(const QString &code);

    // Keeps only what a peer connection needs from the service's answer: per
    // server "urls" (text or list, as given) and non-empty text "username" and
    // "credential". A non-list "iceServers" gives an empty list; elements that
    // are not objects or whose "urls" is neither text nor list are left out.
    // None (with `error`) when the body is not an object.
    static std::optional<QJsonObject> normalizeRtcConfiguration(const QJsonValue &body, QString *error = nullptr);

    // The refresh path; the identifier is percent-encoded as one path segment.
    static QString refreshPath(const QString &sessionId);

    // The holder this service fills; never null.
    const std::shared_ptr<HostSessionTokens> &hostSessionTokens() const { return m_hostTokens; }

private:
    std::shared_ptr<HttpClient> m_client;
    std::shared_ptr<HostSessionTokens> m_hostTokens;
};

} // namespace zuno
