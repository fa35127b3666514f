#pragma once

#include "ViewerConnectionRecord.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace zuno {

namespace platform { class PreferencesStore; }

// The hosts the viewer connected to, newest first, kept under "viewer_history"
// as a JSON array. The list in memory is what the page shows; a failed write
// leaves it as it is. UI thread only.
class ViewerHistory {
public:
    static const QString kPreferenceKey;
    static constexpr int kLimit = 50;

    // A record as shown, with its place in the stored list.
    struct Shown {
        ViewerConnectionRecord record;
        int storedIndex = -1;
    };

    explicit ViewerHistory(platform::PreferencesStore &preferences);

    // Reads the stored list. Text that is not a JSON array gives an empty
    // history; elements that are not complete records are left out.
    void load();
    // Writes the whole list in stored order; false when the store refused it.
    bool save();
    // After a successful connection: one record for the code, at the front,
    // keeping its favourite flag; at most kLimit records. Saves.
    void add(const QString &code, const QDateTime &now = QDateTime::currentDateTime());
    // Drops every record with this code. Saves.
    void remove(const QString &code);
    // Flips the flag of the record at `storedIndex`. Saves.
    void toggleFavorite(int storedIndex);

    // Records matching `search` (code contains it as typed, or the name contains
    // it ignoring case; empty matches all), favourites first, each group in
    // stored order.
    QList<Shown> shown(const QString &search) const;

    const QList<ViewerConnectionRecord> &records() const { return m_records; }
    static QString deviceName(const QString &code) { return QStringLiteral("Cihaz ") + code; }
    // The first 16 characters of the local ISO time, with a blank for the "T".
    static QString dateText(const QDateTime &local);

private:
    platform::PreferencesStore &m_preferences;
    QList<ViewerConnectionRecord> m_records;
};

} // namespace zuno
