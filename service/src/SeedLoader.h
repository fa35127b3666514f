#pragma once

#include <QString>

class Database;

// Loads seed data (settings groups) into a database once, on its first start.
//
// Seed file: {"settings": {"<group>": [{"key": "...", "value": <text or any JSON>}, ...]}}.
// A non-text value is stored as its compact JSON text, which is what the client
// parses for the JSON-valued settings.
class SeedLoader
{
public:
    static inline const QString BundledSeed = QStringLiteral(":/zuno-service/seed/seed.json");

    // Applies the seed unless this database already has one. Existing keys are kept.
    static bool applyOnce(Database &db, const QString &seedPath, QString *error);
};
