/*
 * Returns a named key from the secrets table, creating and storing random bytes the first time it
 * is asked for.
 */
#include "SecretStore.h"

#include "Database.h"
#include "SecureRandom.h"

#include <QDateTime>

QByteArray SecretStore::getOrCreate(const QString &name, int bytes)
{
    // A stored value is returned as it is, whatever its length; bytes only sizes a new key.
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT value FROM secrets WHERE name = ?"), {name});
    if (q.next())
        return q.value(0).toByteArray();
    const QByteArray value = SecureRandom::bytes(bytes);
    // OR IGNORE + reread: a concurrent first start keeps one value, not two.
    m_db.exec(QStringLiteral("INSERT OR IGNORE INTO secrets (name, value, created_at) VALUES (?, ?, ?)"),
              {name, value, QDateTime::currentSecsSinceEpoch()});
    QSqlQuery again = m_db.exec(QStringLiteral("SELECT value FROM secrets WHERE name = ?"), {name});
    // If the reread finds no row, the freshly generated value is returned.
    return again.next() ? again.value(0).toByteArray() : value;
}
