#pragma once

#include "ServiceConfig.h"

#include <QObject>

#include <memory>
#include <vector>

class Database;
class IceConfigProvider;
class RouteGroup;
class SecretStore;
class ServiceHttpServer;
class SessionStore;
class SignalingHub;
class ValidationLimiter;

// The whole service in one object: storage, route groups, HTTP server, signaling hub.
class ZunoService : public QObject
{
    Q_OBJECT
public:
    explicit ZunoService(ServiceConfig config, QObject *parent = nullptr);
    ~ZunoService() override;

    // Opens the database (migrating and seeding it), registers routes and listens.
    bool start(QString *error);
    quint16 port() const { return m_port; }

    Database &database() { return *m_db; }
    SecretStore &secrets() { return *m_secrets; }

private:
    ServiceConfig m_config;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<SecretStore> m_secrets;
    std::unique_ptr<SessionStore> m_sessions;
    std::unique_ptr<ValidationLimiter> m_limiter;
    std::unique_ptr<IceConfigProvider> m_ice;
    std::vector<std::unique_ptr<RouteGroup>> m_routeGroups;
    ServiceHttpServer *m_server = nullptr;
    SignalingHub *m_hub = nullptr;
    quint16 m_port = 0;
};
