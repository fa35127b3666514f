#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>
#include <initializer_list>

// The service's SQLite file: WAL journal, versioned schema.
//
// Migrations are ordered steps; each runs in its own transaction together with
// the bump of schema_version, so a failed step leaves the previous version intact.
// Add a step at the end of the list in Database.cpp - never edit a released one.
class Database
{
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens (creating if needed) and migrates. Returns false with a message on failure.
    bool open(const QString &path, QString *error);
    void close();

    int schemaVersion() const;
    static int latestSchemaVersion();
    // True when this open created the schema from nothing (the seed goes in then).
    bool isNew() const { return m_created; }

    // Prepared statement with positional '?' bindings; throws std::runtime_error on failure.
    QSqlQuery exec(const QString &sql, std::initializer_list<QVariant> bindings = {});
    // Runs fn inside a transaction; rolls back and rethrows if it throws.
    void transaction(const std::function<void()> &fn);

    QSqlDatabase &handle() { return m_db; }

private:
    bool migrate(QString *error);

    QString m_connectionName;
    QSqlDatabase m_db;
    bool m_created = false;
};
