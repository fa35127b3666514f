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

class HttpClient;

// Client of the four REST operations of remote sessions. Holds the shared HTTP
// client and adds nothing to it: no retry, no caching, no catching. Every
// failure (transport, status, an answer of the wrong shape) reaches the caller
// as an error; nothing is shown or logged here.
//
// Callbacks run on the UI thread, and only while `context` (when given) lives.
// Calls may overlap; the service keeps no state between them.
class RemoteSignalingService {
public:
    explicit RemoteSignalingService(std::shared_ptr<HttpClient> client);

    // POST /api/remote/sessions {"hostKey"}.
    void createSession(const QString &hostKey, QObject *context,
                       RemoteSignalingCallback<CreateSessionResult> done) const;
    // POST /api/remote/sessions/validate {"code": normalised code, "password": as typed}.
    void validateSession(const QString &code, const QString &password, QObject *context,
                         RemoteSignalingCallback<ValidateSessionResult> done) const;
    // POST /api/remote/sessions/{sessionId}/refresh, no body.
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

private:
    std::shared_ptr<HttpClient> m_client;
};

} // namespace zuno
