#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// Builds the answer of GET /api/remote/ice-config from the configured servers.
// TURN servers get time-limited credentials in coturn's shared-secret scheme
// ("use-auth-secret"/"static-auth-secret"): username "<expiry unix time>:<name>",
// credential base64(HMAC-SHA1(secret, username)). No password is ever configured.
class IceConfigProvider
{
public:
    IceConfigProvider(QJsonArray servers, QByteArray turnSecret, qint64 ttlSeconds, QString userName);

    QJsonObject configuration(qint64 nowSecs) const;
    static QString credentialFor(const QByteArray &secret, const QString &userName);

private:
    static bool isTurn(const QJsonValue &urls);

    QJsonArray m_servers;
    QByteArray m_turnSecret;
    qint64 m_ttlSeconds;
    QString m_userName;
};
