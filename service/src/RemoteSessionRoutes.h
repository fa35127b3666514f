/*
 * Declares a RouteGroup that holds references to a SessionStore, a ValidationLimiter and an
 * IceConfigProvider, which must outlive it, and adds the remote-session routes to a Router.
 */
#pragma once

#include "RouteGroup.h"

#include <QString>

#include <functional>

class IceConfigProvider;
class SessionStore;
class ValidationLimiter;

// Remote session REST API: create, validate (rate-limited), refresh, ICE configuration.
class RemoteSessionRoutes : public RouteGroup
{
public:
    RemoteSessionRoutes(SessionStore &sessions, ValidationLimiter &limiter, const IceConfigProvider &ice,
                        std::function<void(const QString &sessionId)> onSessionCreated);
    void registerRoutes(Router &router) override;

private:
    SessionStore &m_sessions;
    ValidationLimiter &m_limiter;
    const IceConfigProvider &m_ice;
    // May be empty; the create route checks it before calling.
    std::function<void(const QString &)> m_onSessionCreated;
};
