#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace zuno {

// The host tokens of the sessions this window instance created, by session id.
// The service hands a token out once, with the new session; it is what makes a
// client the session's host on the signaling socket and for refreshes, since
// every viewer learns the session id. Memory only: never written to
// preferences, never logged, gone with the window instance.
//
// One per window instance, shared by RemoteSignalingService (which fills it)
// and RemoteSignalingChannel (which reads it). UI thread only.
//
// Header-only on purpose: a tiny holder that every build of the app links.
class HostSessionTokens {
public:
    // A window hosts one session at a time; older entries belong to sessions
    // that have long ended, so the oldest is dropped beyond this bound.
    static constexpr qsizetype kMaxSessions = 32;

    void remember(const QString &sessionId, const QString &hostToken)
    {
        if (sessionId.isEmpty() || hostToken.isEmpty())
            return;
        forget(sessionId);
        if (m_tokens.size() >= kMaxSessions)
            m_tokens.removeFirst();
        m_tokens.append({sessionId, hostToken});
    }

    // The token of a session this window created, or none.
    std::optional<QString> tokenFor(const QString &sessionId) const
    {
        for (const auto &[id, token] : m_tokens)
            if (id == sessionId)
                return token;
        return std::nullopt;
    }

    void forget(const QString &sessionId)
    {
        m_tokens.removeIf([&sessionId](const std::pair<QString, QString> &e) { return e.first == sessionId; });
    }

    qsizetype size() const { return m_tokens.size(); }

private:
    QList<std::pair<QString, QString>> m_tokens; // oldest first
};

} // namespace zuno
