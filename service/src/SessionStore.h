#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class Database;

// Remote sessions in the database. Session passwords are kept only as salted
// HMAC-SHA256 digests; host keys and host tokens only as SHA-256 digests.
//
// The host token is what makes a client the session's host: every viewer learns
// the session id on validation, so the id alone must never admit the host role.
class SessionStore
{
public:
    struct Credentials
    {
        QString sessionId;
        QString code;
        QString password;  // handed to the host once; not stored in the clear
        QString hostToken; // only from create(): handed to the creator once, never stored in the clear
    };

    explicit SessionStore(Database &db) : m_db(db) {}

    Credentials create(const QString &hostKey);
    // New code and password for a live session; nullopt when it is unknown or ended.
    std::optional<Credentials> refresh(const QString &sessionId);
    // Session id of the live session with this code and password, nullopt otherwise.
    std::optional<QString> validate(const QString &code, const QString &password);
    // Whether `hostToken` is the token of the live session `sessionId`, compared
    // in constant time. False for an empty token and for unknown or ended sessions.
    bool hostTokenMatches(const QString &sessionId, const QString &hostToken);
    bool codeIsLive(const QString &code);
    bool isLive(const QString &sessionId);
    QStringList liveSessionIds();
    void markHostJoined(const QString &sessionId);
    void markHostLeft(const QString &sessionId);
    void end(const QString &sessionId, const QString &reason);

private:
    QString newUniqueCode();
    static QByteArray hashPassword(const QString &password, const QByteArray &salt);
    static QByteArray hashHostToken(const QString &hostToken);

    Database &m_db;
};
