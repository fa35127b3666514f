#pragma once

#include <QByteArray>
#include <QString>

class Database;

// Keys the service generates on first use and keeps (TURN shared secret, token
// signing key). Nothing is built in: a new database gets new random keys.
// Values are never logged and never served by any route.
class SecretStore
{
public:
    explicit SecretStore(Database &db) : m_db(db) {}

    // The stored key `name`, or a new one of `bytes` random bytes stored under it.
    QByteArray getOrCreate(const QString &name, int bytes);

    static inline const QString TurnSecret = QStringLiteral("turn_static_auth_secret");
    static inline const QString JwtSigningKey = QStringLiteral("jwt_hs256_key");

private:
    Database &m_db;
};
