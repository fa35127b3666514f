/*
 * Wires the service together. start() opens the database and applies seed data, builds the stores,
 * limiter and ICE provider, and creates the signaling hub, which then restores live sessions. It
 * then registers every route group on the HTTP server, forwards upgraded sockets to the hub, and
 * finally listens. Each failure returns false with the reason in *error, and whatever was built up
 * to that point stays owned by the service. Hub and server are raw pointers deleted in the
 * destructor.
 */
#include "ZunoService.h"

#include "Database.h"
#include "DiagnosticsRoutes.h"
#include "FeedbackRoutes.h"
#include "IceConfigProvider.h"
#include "LogCategories.h"
#include "RemoteSessionRoutes.h"
#include "SecretStore.h"
#include "SeedLoader.h"
#include "ServiceHttpServer.h"
#include "SessionStore.h"
#include "SettingsRoutes.h"
#include "SignalingHub.h"
#include "StaticRoutes.h"
#include "ValidationLimiter.h"

#include <QWebSocket>

ZunoService::ZunoService(ServiceConfig config, QObject *parent)
    : QObject(parent), m_config(std::move(config))
{
}

ZunoService::~ZunoService()
{
    // Hub and server go first: their sockets refer to the stores below.
    delete m_hub;
    delete m_server;
}

// *error is written directly in the catch block and on listen failure, so callers must pass a
// non-null pointer.
bool ZunoService::start(QString *error)
{
    m_db = std::make_unique<Database>();
    if (!m_db->open(m_config.databasePath, error))
        return false;
    if (!SeedLoader::applyOnce(*m_db, m_config.seedPath, error))
        return false;

    m_secrets = std::make_unique<SecretStore>(*m_db);
    m_sessions = std::make_unique<SessionStore>(*m_db);
    m_limiter = std::make_unique<ValidationLimiter>(m_config.limits);
    QByteArray turnSecret;
    try {
        // A configured secret (shared with the TURN server) wins over the generated one.
        turnSecret = !m_config.turn.secret.isEmpty() ? m_config.turn.secret.toUtf8()
                                                     : m_secrets->getOrCreate(SecretStore::TurnSecret, 32).toHex();
        // Generated now so that a token issuer added later finds it in place.
        m_secrets->getOrCreate(SecretStore::JwtSigningKey, 32);
    } catch (const std::exception &e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
    m_ice = std::make_unique<IceConfigProvider>(m_config.iceServers, turnSecret, m_config.turn.ttlSeconds,
                                                m_config.turn.userName);

    // The hub must exist before RemoteSessionRoutes is built, because that group's callback calls
    // m_hub->sessionCreated to arm the new session's idle timer.
    m_hub = new SignalingHub(*m_sessions, m_config.peerGraceMs, m_config.sessionIdleMs);
    m_hub->restoreLiveSessions();

    m_routeGroups.push_back(std::make_unique<SettingsRoutes>(*m_db));
    m_routeGroups.push_back(std::make_unique<FeedbackRoutes>(*m_db));
    m_routeGroups.push_back(std::make_unique<DiagnosticsRoutes>(*m_db));
    m_routeGroups.push_back(std::make_unique<StaticRoutes>());
    m_routeGroups.push_back(std::make_unique<RemoteSessionRoutes>(
        *m_sessions, *m_limiter, *m_ice, [this](const QString &id) { m_hub->sessionCreated(id); }));

    m_server = new ServiceHttpServer;
    for (const auto &group : m_routeGroups)
        group->registerRoutes(m_server->router());
    // Drains every pending socket per signal. release() hands ownership to the hub, which makes
    // itself the socket's parent.
    connect(m_server, &ServiceHttpServer::newWebSocketConnection, this, [this] {
        while (m_server->hasPendingWebSocketConnections()) {
            std::unique_ptr<QWebSocket> socket = m_server->nextPendingWebSocketConnection();
            if (socket)
                m_hub->accept(socket.release());
        }
    });

    // listen's result is taken as the bound port, and 0 means the service could not listen.
    m_port = m_server->listen(m_config.listenAddress, m_config.listenPort);
    if (m_port == 0) {
        *error = QStringLiteral("cannot listen on %1:%2").arg(m_config.listenAddress.toString()).arg(m_config.listenPort);
        return false;
    }
    qCInfo(lcService).noquote() << QStringLiteral("[Service] listening on http://%1:%2 (db %3, schema v%4)")
                                       .arg(m_config.listenAddress.toString())
                                       .arg(m_port)
                                       .arg(m_config.databasePath)
                                       .arg(m_db->schemaVersion());
    return true;
}
