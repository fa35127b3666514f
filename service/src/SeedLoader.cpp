/*
 * Applies a seed file to a database at most once, recorded by a 'seed_applied' row in meta. It
 * reads the file, then inside one transaction writes every keyed setting of every group followed
 * by the marker. Any failure is reported through the error text.
 */
#include "SeedLoader.h"

#include "Database.h"
#include "JsonBody.h"
#include "LogCategories.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// error must not be null: it is written on every failure.
bool SeedLoader::applyOnce(Database &db, const QString &seedPath, QString *error)
{
    try {
        QSqlQuery seeded = db.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'seed_applied'"));
        if (seeded.next())
            return true;

        // An empty seedPath selects the bundled resource.
        const QString path = seedPath.isEmpty() ? BundledSeed : seedPath;
        const std::optional<QJsonObject> seed = readJsonObjectFile(path, QStringLiteral("seed"), error);
        if (!seed)
            return false;
        const QJsonObject groups = seed->value(QStringLiteral("settings")).toObject();
        int count = 0;
        db.transaction([&] {
            for (auto g = groups.begin(); g != groups.end(); ++g) {
                // sort_order restarts at 0 in each group and follows array position; entries
                // without a key are skipped without using up a number.
                int order = 0;
                for (const QJsonValue &item : g.value().toArray()) {
                    const QJsonObject o = item.toObject();
                    const QString key = o.value(QStringLiteral("key")).toString();
                    if (key.isEmpty())
                        continue;
                    const QJsonValue v = o.value(QStringLiteral("value"));
                    QString text;
                    // Numbers and booleans become their text, e.g. 3 gives "3" and true gives
                    // "true"; null or a missing value is stored as empty text.
                    if (v.isString())
                        text = v.toString();
                    else if (v.isObject())
                        text = QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
                    else if (v.isArray())
                        text = QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
                    else if (!v.isNull() && !v.isUndefined())
                        text = v.toVariant().toString();
                    // When OR IGNORE skips the insert, count still grows, so the logged number
                    // counts entries read, not rows written.
                    db.exec(QStringLiteral("INSERT OR IGNORE INTO settings (group_name, key, value, sort_order) "
                                           "VALUES (?, ?, ?, ?)"),
                            {g.key(), key, text, order++});
                    ++count;
                }
            }
            // The marker comes after the settings in the same transaction callback, so it is
            // reached only once every insert has returned.
            db.exec(QStringLiteral("INSERT INTO meta (key, value) VALUES ('seed_applied', ?)"),
                    {QDateTime::currentDateTimeUtc().toString(Qt::ISODate)});
        });
        qCInfo(lcDb).noquote() << "[Db] seed loaded:" << count << "settings from" << path;
    } catch (const std::exception &e) {
        *error = QStringLiteral("seed failed: %1").arg(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}
