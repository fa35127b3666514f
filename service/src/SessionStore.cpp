/*
 * Keeps remote sessions in the remote_sessions table, each row 'live' until end marks it 'ended'.
 * create issues a session id, a seven-digit code, a four-digit password and a host token. validate
 * turns a code and password into the id, and refresh replaces code and password for a live
 * session. The host join/leave calls and end record its lifetime. Password and host token are
 * stored only as hashes and compared in constant time; the code is stored as text so it can be
 * looked up.
 */
#include "SessionStore.h"

#include "Database.h"
#include "SecureRandom.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <stdexcept>

namespace {

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Returns early only when the lengths differ; here both sides are 32-byte SHA-256 digests.
// Equal-length inputs are compared over every byte with no early exit, so the time does not show
// where they differ.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

// HMAC-SHA256 with the per-session salt as key and the UTF-8 password as message.
QByteArray SessionStore::hashPassword(const QString &password, const QByteArray &salt)
{
    // A slow hash buys nothing for a four-digit password (10^4 guesses offline);
    // what protects it is the online limit on validations. The salt keeps equal
    // passwords of different sessions from looking equal in the table.
    return QMessageAuthenticationCode::hash(password.toUtf8(), salt, QCryptographicHash::Sha256);
}

QByteArray SessionStore::hashHostToken(const QString &hostToken)
{
    // 128 random bits: a plain digest is enough, there is nothing to guess offline.
    return QCryptographicHash::hash(hostToken.toUtf8(), QCryptographicHash::Sha256);
}

QString SessionStore::newUniqueCode()
{
    // 9 million codes; live sessions are few, so a handful of tries always suffices.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The first digit is 1 to 9, so codes run from 1000000 to 9999999 and always pass the
        // route's seven-digit check. Only live codes count as taken, so an ended session's code
        // may be issued again. From a route, the runtime_error becomes a 500 answer.
        const QString code = QString::number(QRandomGenerator::system()->bounded(1, 10)) + SecureRandom::digits(6);
        if (!codeIsLive(code))
            return code;
    }
    throw std::runtime_error("no free session code");
}

SessionStore::Credentials SessionStore::create(const QString &hostKey)
{
    Credentials c;
    c.sessionId = SecureRandom::uuidV4();
    c.code = newUniqueCode();
    // Four digits, 0000 to 9999, with leading zeros kept.
    c.password = SecureRandom::digits(4);
    // 16 random bytes as 32 lowercase hex characters.
    c.hostToken = QString::fromLatin1(SecureRandom::bytes(16).toHex());
    const QByteArray salt = SecureRandom::bytes(16);
    // The host key is kept only as its SHA-256 hex digest, while the host token's digest is stored
    // as raw bytes.
    const QString hostKeyHash = QString::fromLatin1(
        QCryptographicHash::hash(hostKey.toUtf8(), QCryptographicHash::Sha256).toHex());
    const qint64 now = nowMs();
    // created_at and updated_at share one millisecond timestamp.
    m_db.exec(QStringLiteral("INSERT INTO remote_sessions (id, host_key_hash, host_token_hash, code, password_salt, "
                             "password_hash, status, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, 'live', ?, ?)"),
              {c.sessionId, hostKeyHash, hashHostToken(c.hostToken), c.code, salt, hashPassword(c.password, salt), now,
               now});
    return c;
}

std::optional<SessionStore::Credentials> SessionStore::refresh(const QString &sessionId)
{
    if (!isLive(sessionId))
        return std::nullopt;
    Credentials c;
    c.sessionId = sessionId;
    // A fresh code, password and salt are drawn. The host token and host key hash stay, so the
    // host can refresh again.
    c.code = newUniqueCode();
    c.password = SecureRandom::digits(4);
    const QByteArray salt = SecureRandom::bytes(16);
    // The status condition leaves ended sessions untouched.
    m_db.exec(QStringLiteral("UPDATE remote_sessions SET code = ?, password_salt = ?, password_hash = ?, "
                             "updated_at = ? WHERE id = ? AND status = 'live'"),
              {c.code, salt, hashPassword(c.password, salt), nowMs(), sessionId});
    return c;
}

std::optional<QString> SessionStore::validate(const QString &code, const QString &password)
{
    // Only live sessions match, so an ended session's code validates nothing.
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT id, password_salt, password_hash FROM remote_sessions "
                                           "WHERE code = ? AND status = 'live'"),
                            {code});
    if (!q.next()) {
        // Same work as a real check, so timing does not tell live codes apart.
        hashPassword(password, QByteArrayLiteral("0123456789abcdef"));
        return std::nullopt;
    }
    const QString id = q.value(0).toString();
    const QByteArray salt = q.value(1).toByteArray();
    const QByteArray expected = q.value(2).toByteArray();
    // A wrong password and an unknown code both yield nullopt, so the caller cannot tell them
    // apart.
    if (!constantTimeEquals(hashPassword(password, salt), expected))
        return std::nullopt;
    return id;
}

bool SessionStore::hostTokenMatches(const QString &sessionId, const QString &hostToken)
{
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT host_token_hash FROM remote_sessions WHERE id = ? AND status = 'live'"),
                            {sessionId});
    // The query runs even for an empty token. An empty token or a missing live row never matches.
    if (hostToken.isEmpty() || !q.next())
        return false;
    // A session from before host tokens has none, and admits no host.
    const QByteArray expected = q.value(0).toByteArray();
    return !expected.isEmpty() && constantTimeEquals(hashHostToken(hostToken), expected);
}

bool SessionStore::codeIsLive(const QString &code)
{
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT 1 FROM remote_sessions WHERE code = ? AND status = 'live'"),
                            {code});
    return q.next();
}

bool SessionStore::isLive(const QString &sessionId)
{
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT 1 FROM remote_sessions WHERE id = ? AND status = 'live'"),
                            {sessionId});
    return q.next();
}

QStringList SessionStore::liveSessionIds()
{
    QStringList ids;
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT id FROM remote_sessions WHERE status = 'live'"));
    while (q.next())
        ids << q.value(0).toString();
    return ids;
}

void SessionStore::markHostJoined(const QString &sessionId)
{
    // Rejoining clears host_left_at, so a left time shows only while the host is away. The update
    // applies whatever the status, ended rows included.
    m_db.exec(QStringLiteral("UPDATE remote_sessions SET host_joined_at = ?, host_left_at = NULL, updated_at = ? "
                             "WHERE id = ?"),
              {nowMs(), nowMs(), sessionId});
}

void SessionStore::markHostLeft(const QString &sessionId)
{
    m_db.exec(QStringLiteral("UPDATE remote_sessions SET host_left_at = ?, updated_at = ? WHERE id = ?"),
              {nowMs(), nowMs(), sessionId});
}

void SessionStore::end(const QString &sessionId, const QString &reason)
{
    // Only a live row changes, so a second end keeps the first reason and time.
    m_db.exec(QStringLiteral("UPDATE remote_sessions SET status = 'ended', ended_at = ?, end_reason = ?, "
                             "updated_at = ? WHERE id = ? AND status = 'live'"),
              {nowMs(), reason, nowMs(), sessionId});
}
