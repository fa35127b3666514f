#include "Database.h"

#include "LogCategories.h"

#include <QFile>
#include <QSqlError>
#include <QStringList>

#include <atomic>
#include <stdexcept>

namespace {

// One schema step: the version it brings the database to, and the statements that run in order
// inside one transaction.
struct Migration
{
    int version;
    QStringList statements;
};

// Ordered schema steps. Append only.
const QList<Migration> &migrations()
{
    // Versions must rise along the list, because migrate skips every step at or below the stored
    // version and latestSchemaVersion reads only the last entry.
    static const QList<Migration> steps = {
        {1,
         {QStringLiteral("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)"),
          QStringLiteral("CREATE TABLE settings (group_name TEXT NOT NULL, key TEXT NOT NULL, "
                         "value TEXT NOT NULL, sort_order INTEGER NOT NULL DEFAULT 0, "
                         "PRIMARY KEY (group_name, key))"),
          QStringLiteral("CREATE TABLE secrets (name TEXT PRIMARY KEY, value BLOB NOT NULL, "
                         "created_at INTEGER NOT NULL)"),
          QStringLiteral("CREATE TABLE feedback (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                         "category TEXT NOT NULL, message TEXT NOT NULL, rating INTEGER NOT NULL, "
                         "platform TEXT NOT NULL, app_version TEXT NOT NULL, raw_json TEXT NOT NULL, "
                         "created_at INTEGER NOT NULL)"),
          QStringLiteral("CREATE TABLE client_logs (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                         "source TEXT NOT NULL, level TEXT NOT NULL, message TEXT NOT NULL, "
                         "stack_trace TEXT, context_json TEXT, raw_json TEXT NOT NULL, "
                         "created_at INTEGER NOT NULL)")}},
        {2,
         {QStringLiteral("CREATE TABLE remote_sessions (id TEXT PRIMARY KEY, host_key_hash TEXT NOT NULL, "
                         "code TEXT NOT NULL, password_salt BLOB NOT NULL, password_hash BLOB NOT NULL, "
                         "status TEXT NOT NULL DEFAULT 'live', created_at INTEGER NOT NULL, "
                         "updated_at INTEGER NOT NULL, host_joined_at INTEGER, host_left_at INTEGER, "
                         "ended_at INTEGER, end_reason TEXT)"),
          // Codes are unique only among live sessions; ended ones keep theirs for the record.
          QStringLiteral("CREATE UNIQUE INDEX remote_sessions_live_code ON remote_sessions(code) "
                         "WHERE status = 'live'"),
          QStringLiteral("CREATE INDEX remote_sessions_host ON remote_sessions(host_key_hash)")}},
        // Proof that a client is the session's creator: SHA-256 of the host token.
        // Sessions from before this step have none, so no socket can join them as host.
        {3, {QStringLiteral("ALTER TABLE remote_sessions ADD COLUMN host_token_hash BLOB")}},
    };
    return steps;
}

// The counter is shared by all instances, so each connection gets its own name, such as
// zuno-service-0 and then zuno-service-1; addDatabase with a name already in use would replace
// that connection.
std::atomic<int> connectionCounter{0};

} // namespace

Database::Database()
    : m_connectionName(QStringLiteral("zuno-service-%1").arg(connectionCounter.fetch_add(1)))
{
}

Database::~Database()
{
    close();
}

int Database::latestSchemaVersion()
{
    // This relies on the list being non-empty; with the steps shown it returns 3.
    return migrations().last().version;
}

bool Database::open(const QString &path, QString *error)
{
    // The file holds the service's secrets (TURN and token keys): owner-only access.
    if (!QFile::exists(path)) {
        // The empty file is created first so its permissions can be narrowed before SQLite writes
        // anything to it; if it cannot be created, m_db.open() below reports the failure.
        QFile create(path);
        if (create.open(QIODevice::WriteOnly))
            create.close();
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(path);
    // A statement waits up to 5000 ms for a lock held by another connection before it fails as
    // busy.
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!m_db.open()) {
        *error = QStringLiteral("cannot open database %1: %2").arg(path, m_db.lastError().text());
        return false;
    }
    try {
        QSqlQuery mode = exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        if (!mode.next() || mode.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            qCWarning(lcDb) << "[Db] WAL journal mode not available for" << path;
        exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    } catch (const std::exception &e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
    // Migration failures reach the caller through error, just like the open failures above.
    return migrate(error);
}

void Database::close()
{
    // isValid() is false before open and after a close, so a second close, or the destructor after
    // an explicit close, does nothing.
    if (m_db.isValid()) {
        m_db.close();
        // The handle must be released before removeDatabase, which otherwise warns that the
        // connection is still in use.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

QSqlQuery Database::exec(const QString &sql, std::initializer_list<QVariant> bindings)
{
    // Bindings are added positionally in list order to match the '?' placeholders; the returned
    // query sits before its first row.
    QSqlQuery q(m_db);
    if (!q.prepare(sql))
        throw std::runtime_error((QStringLiteral("SQL prepare failed: ") + q.lastError().text()).toStdString());
    for (const QVariant &b : bindings)
        q.addBindValue(b);
    if (!q.exec())
        throw std::runtime_error((QStringLiteral("SQL failed: ") + q.lastError().text()).toStdString());
    return q;
}

void Database::transaction(const std::function<void()> &fn)
{
    if (!m_db.transaction())
        throw std::runtime_error((QStringLiteral("BEGIN failed: ") + m_db.lastError().text()).toStdString());
    try {
        fn();
    } catch (...) {
        // Any exception from fn ends the transaction first and then propagates unchanged to the
        // caller.
        m_db.rollback();
        throw;
    }
    if (!m_db.commit()) {
        // The commit error text is read before rollback, which may replace lastError.
        const QString msg = m_db.lastError().text();
        m_db.rollback();
        throw std::runtime_error((QStringLiteral("COMMIT failed: ") + msg).toStdString());
    }
}

int Database::schemaVersion() const
{
    QSqlQuery q(m_db);
    // Returns 0 when the table is missing or has no row, and migrate treats 0 as a database with
    // no schema yet.
    if (!q.exec(QStringLiteral("SELECT version FROM schema_version")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

bool Database::migrate(QString *error)
{
    try {
        exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
        int current = schemaVersion();
        // The single row is inserted only when the table is empty, so each step's UPDATE has
        // exactly one row to change. m_created is set whenever the version reads 0, which also
        // covers a file where an earlier open failed before step 1 committed.
        if (current == 0) {
            QSqlQuery any = exec(QStringLiteral("SELECT COUNT(*) FROM schema_version"));
            if (any.next() && any.value(0).toInt() == 0)
                exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (0)"));
            m_created = true;
        }
        // A schema written by a newer build is refused instead of being used with statements that
        // may not match it.
        if (current > latestSchemaVersion()) {
            *error = QStringLiteral("database schema version %1 is newer than this service (%2)")
                         .arg(current)
                         .arg(latestSchemaVersion());
            return false;
        }
        for (const Migration &step : migrations()) {
            if (step.version <= current)
                continue;
            // Each step commits together with its version bump; if step 3 throws, the version
            // stays at 2, and the next open starts again at step 3.
            transaction([&] {
                for (const QString &sql : step.statements)
                    exec(sql);
                exec(QStringLiteral("UPDATE schema_version SET version = ?"), {step.version});
            });
            qCInfo(lcDb) << "[Db] migrated schema to version" << step.version;
            current = step.version;
        }
    } catch (const std::exception &e) {
        *error = QStringLiteral("database migration failed: %1").arg(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}
