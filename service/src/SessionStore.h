#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class Database;

// Remote sessions in the database. Session passwords are kept only as salted
// HMAC-SHA256 digests; host keys only as SHA-256 digests.
class SessionStore
{
public:
    struct Credentials
    {
        QString sessionId;
        QString code;
        QString password; // handed to the host once; not stored in the clear
    };

    explicit SessionStore(Database &db) : m_db(db) {}

    Credentials create(const QString &hostKey);
    // New code and password for a live session; nullopt when it is unknown or ended.
    std::optional<Credentials> refresh(const QString &sessionId);
    // Session id of the live session with this code and password, nullopt otherwise.
    std::optional<QString> validate(const QString &code, const QString &password);
    bool codeIsLive(const QString &code);
    bool isLive(const QString &sessionId);
    QStringList liveSessionIds();
    void markHostJoined(const QString &sessionId);
    void markHostLeft(const QString &sessionId);
    void end(const QString &sessionId, const QString &reason);

private:
    QString newUniqueCode();
    static QByteArray hashPassword(const QString &password, const QByteArray &salt);

    Database &m_db;
};
