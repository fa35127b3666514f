/*
 * Serves the remote-session REST endpoints on a Router: creating a session, checking a code and
 * password, replacing a session's code and password, and returning the ICE configuration. Every
 * handler works on the shared SessionStore. The validate handler wraps each lookup in the
 * ValidationLimiter: it checks first, then records either a failure or a success. Refused and
 * failed validations get the same 200 answer with "valid" false. Log lines carry masked codes and
 * shortened session ids, never passwords or tokens.
 */
#include "RemoteSessionRoutes.h"

#include "IceConfigProvider.h"
#include "JsonBody.h"
#include "LogCategories.h"
#include "Router.h"
#include "SecureRandom.h"
#include "SessionStore.h"
#include "ValidationLimiter.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

// Logs show at most the first two digits of a code: enough to tell attempts apart.
QString maskedCode(const QString &code)
{
    return code.left(2) + QStringLiteral("*****");
}

QString addressText(const HttpRequest &req)
{
    QHostAddress a = req.remoteAddress;
    bool ok = false;
    const QHostAddress v4(a.toIPv4Address(&ok));
    return ok ? v4.toString() : a.toString();
}

// The one negative answer of the validate route, shared by refusals and wrong pairs. Status 200
// with an empty sessionId keeps both paths alike.
HttpResponse invalid()
{
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("valid"), false},
                                               {QStringLiteral("sessionId"), QString()}});
}

} // namespace

RemoteSessionRoutes::RemoteSessionRoutes(SessionStore &sessions, ValidationLimiter &limiter,
                                         const IceConfigProvider &ice,
                                         std::function<void(const QString &)> onSessionCreated)
    : m_sessions(sessions), m_limiter(limiter), m_ice(ice), m_onSessionCreated(std::move(onSessionCreated))
{
}

void RemoteSessionRoutes::registerRoutes(Router &router)
{
    router.add("POST", QStringLiteral("/api/remote/sessions"), [this](HttpRequest &req) {
        const JsonBody body(req.body, 4096);
        const QString hostKey = body.requiredString(QStringLiteral("hostKey"), 256).trimmed();
        if (hostKey.isEmpty())
            throw HttpError(400, QStringLiteral("Field \"hostKey\" must not be empty."));
        // The plaintext code, password and host token exist only in this response; the store keeps
        // hashes of the password and host token.
        const SessionStore::Credentials c = m_sessions.create(hostKey);
        qCInfo(lcRemote).noquote() << "[Remote] session created" << SecureRandom::logId(c.sessionId);
        // Runs after the row is inserted as live and before the response is built.
        if (m_onSessionCreated)
            m_onSessionCreated(c.sessionId);
        // This 201 is the only answer that carries the host token. Refresh later demands it and
        // never returns it.
        return HttpResponse::json(201, QJsonObject{{QStringLiteral("sessionId"), c.sessionId},
                                                   {QStringLiteral("code"), c.code},
                                                   {QStringLiteral("password"), c.password},
                                                   {QStringLiteral("hostToken"), c.hostToken}});
    });

    router.add("POST", QStringLiteral("/api/remote/sessions/validate"), [this](HttpRequest &req) {
        const JsonBody body(req.body, 4096);
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        // Whitespace anywhere is dropped, so "123 4567" is looked up as "1234567"; the limiter
        // also keys on this cleaned code.
        const QString code = body.requiredString(QStringLiteral("code"), 64).remove(blanks);
        const QString password = body.requiredString(QStringLiteral("password"), 64);
        const QString address = addressText(req);
        // One timestamp serves both the limiter check and any failure recorded for this request.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();

        // The limiter is asked before the store, so a locked code or address costs no password
        // hashing and learns nothing about the pair.
        const ValidationLimiter::Verdict verdict = m_limiter.check(code, address, now);
        if (verdict != ValidationLimiter::Verdict::Allowed) {
            // Answered exactly like a wrong pair, so a locked code reveals nothing.
            qCWarning(lcRemote).noquote()
                << "[Remote] validation refused while locked:"
                << (verdict == ValidationLimiter::Verdict::CodeLocked ? "code" : "address") << "code"
                << maskedCode(code) << "from" << address;
            return invalid();
        }
        static const QRegularExpression sevenDigits(QStringLiteral("^[0-9]{7}$"));
        // A code that is not exactly seven digits, e.g. "12345", skips the database but still
        // counts as a failure below, so malformed guesses are limited too.
        const std::optional<QString> id =
            sevenDigits.match(code).hasMatch() ? m_sessions.validate(code, password) : std::nullopt;
        if (!id) {
            m_limiter.recordFailure(code, address, now);
            qCInfo(lcRemote).noquote() << "[Remote] validation failed for code" << maskedCode(code) << "from"
                                       << address;
            return invalid();
        }
        // Reported per code only, without the address, and only after a matching pair.
        m_limiter.recordSuccess(code);
        return HttpResponse::json(200, QJsonObject{{QStringLiteral("valid"), true},
                                                   {QStringLiteral("sessionId"), *id}});
    });

    router.add("POST", QStringLiteral("/api/remote/sessions/{id}/refresh"), [this](HttpRequest &req) {
        // Every viewer knows the session id; only the creator's host token may
        // replace the code and password. No body at all counts as no token.
        QString hostToken;
        // A whitespace-only body counts as empty. A body without "hostToken" also yields an empty
        // token, which hostTokenMatches rejects.
        if (!req.body.trimmed().isEmpty())
            hostToken = JsonBody(req.body, 4096).optionalString(QStringLiteral("hostToken"), 256).value_or(QString());
        const QString sessionId = req.arg(QStringLiteral("id"));
        // Unknown or ended sessions get 404 before the token is checked, so the 403 below only
        // happens for a live session.
        if (!m_sessions.isLive(sessionId))
            throw HttpError(404, QStringLiteral("Unknown or ended session."));
        if (!m_sessions.hostTokenMatches(sessionId, hostToken)) {
            qCWarning(lcRemote).noquote() << "[Remote] refresh refused: missing or wrong host token for"
                                          << SecureRandom::logId(sessionId);
            throw HttpError(403, QStringLiteral("Only the host of this session may refresh its code and password."));
        }
        // Checked again because the session can end between isLive and here. Only code and
        // password change; the host token stays valid for later refreshes.
        const std::optional<SessionStore::Credentials> c = m_sessions.refresh(sessionId);
        if (!c)
            throw HttpError(404, QStringLiteral("Unknown or ended session."));
        qCInfo(lcRemote).noquote() << "[Remote] session credentials refreshed" << SecureRandom::logId(c->sessionId);
        return HttpResponse::json(200, QJsonObject{{QStringLiteral("code"), c->code},
                                                   {QStringLiteral("password"), c->password}});
    });

    router.add("GET", QStringLiteral("/api/remote/ice-config"), [this](HttpRequest &) {
        // The provider is given the current time in seconds, and its configuration is returned
        // unchanged.
        return HttpResponse::json(200, m_ice.configuration(QDateTime::currentSecsSinceEpoch()));
    });
}
