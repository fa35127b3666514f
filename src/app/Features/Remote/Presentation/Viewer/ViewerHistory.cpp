/*
 * Keeps the viewer's connection history in memory and mirrors it to one preference string. load()
 * replaces the list from the stored JSON array, and add, remove and toggleFavorite each rewrite
 * the whole array through save(). shown() derives the display order, and its storedIndex values
 * feed back into toggleFavorite(), so they stay valid only until the list changes.
 */
#include "ViewerHistory.h"

#include "platform/PreferencesStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcViewerHistory, "zuno.viewer.history")

namespace zuno {

const QString ViewerHistory::kPreferenceKey = QStringLiteral("viewer_history");

ViewerHistory::ViewerHistory(platform::PreferencesStore &preferences) : m_preferences(preferences) {}

void ViewerHistory::load()
{
    // The list is cleared first, so every early return below leaves an empty history rather than
    // the previous list.
    m_records.clear();
    const std::optional<QString> stored = m_preferences.getString(kPreferenceKey);
    if (!stored || stored->isEmpty())
        return;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        qCWarning(lcViewerHistory) << "[ViewerPage] stored history is not a JSON array; starting empty";
        return;
    }
    // Bad elements are skipped one by one. For example, an array of five with two entries missing
    // a date loads three records and logs 2.
    int skipped = 0;
    for (const QJsonValue &element : doc.array()) {
        if (auto record = ViewerConnectionRecord::fromJson(element))
            m_records.append(*record);
        else
            ++skipped;
    }
    if (skipped > 0)
        qCWarning(lcViewerHistory) << "[ViewerPage] left out" << skipped << "incomplete history records";
}

bool ViewerHistory::save()
{
    QJsonArray array;
    for (const ViewerConnectionRecord &record : std::as_const(m_records))
        array.append(record.toJson());
    QString error;
    const bool ok = m_preferences.setString(
        kPreferenceKey, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)), &error);
    if (!ok)
        qCWarning(lcViewerHistory) << "[ViewerPage] history not saved:" << error;
    return ok;
}

QString ViewerHistory::dateText(const QDateTime &local)
{
    // Converted to local time first, so a UTC input shows as local wall-clock time.
    return local.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

void ViewerHistory::add(const QString &code, const QDateTime &now)
{
    // The favourite flag is read before the old entries are removed, so reconnecting to a
    // favourite keeps its star.
    bool favorite = false;
    for (const ViewerConnectionRecord &record : std::as_const(m_records)) {
        if (record.code == code) {
            favorite = record.isFavorite;
            break;
        }
    }
    m_records.removeIf([&code](const ViewerConnectionRecord &r) { return r.code == code; });
    m_records.prepend({code, deviceName(code), dateText(now), favorite});
    // For example, with 50 records, adding a new code gives 51 and the oldest is dropped;
    // re-adding an existing code keeps the count.
    if (m_records.size() > kLimit)
        m_records.resize(kLimit);
    // The result is ignored, so the in-memory list stays changed even when the write fails.
    save();
}

void ViewerHistory::remove(const QString &code)
{
    m_records.removeIf([&code](const ViewerConnectionRecord &r) { return r.code == code; });
    save();
}

void ViewerHistory::toggleFavorite(int storedIndex)
{
    // Out-of-range indices are ignored, and nothing is saved.
    if (storedIndex < 0 || storedIndex >= m_records.size())
        return;
    m_records[storedIndex].isFavorite = !m_records[storedIndex].isFavorite;
    save();
}

QList<ViewerHistory::Shown> ViewerHistory::shown(const QString &search) const
{
    const QString lowered = search.toLower();
    QList<Shown> favorites;
    QList<Shown> others;
    for (int i = 0; i < m_records.size(); ++i) {
        const ViewerConnectionRecord &r = m_records.at(i);
        // The code match is a plain contains on the typed text; only the name is compared
        // case-insensitively.
        if (!search.isEmpty() && !r.code.contains(search) && !r.name.toLower().contains(lowered))
            continue;
        (r.isFavorite ? favorites : others).append({r, i});
    }
    return favorites + others;
}

} // namespace zuno
