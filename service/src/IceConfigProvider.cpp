/*
 * Turns the configured ICE server list into the configuration object sent to clients. Each entry
 * keeps only its urls, and entries with a TURN url also get a username and credential that carry
 * an expiry time.
 */
#include "IceConfigProvider.h"

#include <QMessageAuthenticationCode>

IceConfigProvider::IceConfigProvider(QJsonArray servers, QByteArray turnSecret, qint64 ttlSeconds, QString userName)
    : m_servers(std::move(servers)), m_turnSecret(std::move(turnSecret)), m_ttlSeconds(ttlSeconds),
      m_userName(std::move(userName))
{
}

bool IceConfigProvider::isTurn(const QJsonValue &urls)
{
    // Matching is by scheme prefix and is case-sensitive, so "stun:" entries and an upper-case
    // "TURN:" get no credentials.
    auto turnUrl = [](const QString &u) {
        return u.startsWith(QLatin1String("turn:")) || u.startsWith(QLatin1String("turns:"));
    };
    if (urls.isString())
        return turnUrl(urls.toString());
    // An urls value that is neither text nor array converts to an empty array here, so it counts
    // as not TURN.
    for (const QJsonValue &u : urls.toArray())
        if (turnUrl(u.toString()))
            return true;
    return false;
}

QString IceConfigProvider::credentialFor(const QByteArray &secret, const QString &userName)
{
    // The HMAC-SHA1 digest is 20 bytes, which gives 28 base64 characters; Latin-1 decoding is
    // enough because base64 output is plain ASCII.
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(userName.toUtf8(), secret, QCryptographicHash::Sha1).toBase64());
}

QJsonObject IceConfigProvider::configuration(qint64 nowSecs) const
{
    QJsonArray out;
    for (const QJsonValue &entry : m_servers) {
        // Only the urls field is copied from each configured entry, so any other key in the
        // configuration is dropped.
        const QJsonValue urls = entry.toObject().value(QStringLiteral("urls"));
        QJsonObject server{{QStringLiteral("urls"), urls}};
        if (isTurn(urls)) {
            // For example, with nowSecs 1000, a ttl of 86400 and the name "zuno", the username is
            // "87400:zuno"; every call makes a fresh credential.
            const QString user = QStringLiteral("%1:%2").arg(nowSecs + m_ttlSeconds).arg(m_userName);
            server.insert(QStringLiteral("username"), user);
            server.insert(QStringLiteral("credential"), credentialFor(m_turnSecret, user));
        }
        out.append(server);
    }
    return QJsonObject{{QStringLiteral("iceServers"), out}};
}
