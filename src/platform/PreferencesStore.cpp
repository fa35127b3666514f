/*
 * Fixes the file path at construction and opens the file only on demand. `open()` checks the file,
 * creates its folder and adopts a QSettings object only if that object loaded without error. Reads
 * return nothing until the store is open. Each write opens the store if needed, changes the value,
 * then syncs to disk at once, reporting problems through the optional error text.
 */
#include "PreferencesStore.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace zuno::platform {

PreferencesStore::PreferencesStore(QString filePath)
    : m_path(filePath.isEmpty() ? defaultFilePath() : std::move(filePath))
{
}

QString PreferencesStore::defaultFilePath()
{
    // The variable replaces the whole folder, including "zuno-desktop": ZUNO_CONFIG_DIR=/tmp/z
    // gives /tmp/z/preferences.ini.
    QString dir = qEnvironmentVariable("ZUNO_CONFIG_DIR");
    if (dir.isEmpty()) {
        dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
              + QStringLiteral("/zuno-desktop");
    }
    return dir + QStringLiteral("/preferences.ini");
}

bool PreferencesStore::open(QString *error)
{
    // Repeated calls are cheap once the store is open.
    if (m_settings)
        return true;
    const QFileInfo info(m_path);
    // A missing file is accepted here; only an existing path that is not a readable file is
    // refused.
    if (info.exists() && (!info.isFile() || !info.isReadable())) {
        if (error)
            *error = QStringLiteral("Preferences file is not readable: %1").arg(m_path);
        return false;
    }
    if (!QDir().mkpath(info.absolutePath())) {
        if (error)
            *error = QStringLiteral("Cannot create the preferences folder: %1").arg(info.absolutePath());
        return false;
    }
    // The settings object is adopted only after its status checks out, so a failed open leaves the
    // store closed and a later call tries again.
    auto settings = std::make_unique<QSettings>(m_path, QSettings::IniFormat);
    if (settings->status() != QSettings::NoError) {
        if (error)
            *error = QStringLiteral("Preferences file is damaged: %1").arg(m_path);
        return false;
    }
    m_settings = std::move(settings);
    return true;
}

std::optional<QString> PreferencesStore::getString(const QString &key) const
{
    // Reads never open the store, so before `open()` every key reads as missing.
    if (!m_settings || !m_settings->contains(key))
        return std::nullopt;
    const QVariant v = m_settings->value(key);
    // Non-text values (lists written by hand into the file) do not count as text.
    if (v.metaType().id() == QMetaType::QStringList || !v.canConvert<QString>())
        return std::nullopt;
    return v.toString();
}

QVariant PreferencesStore::value(const QString &key) const
{
    return m_settings ? m_settings->value(key) : QVariant();
}

bool PreferencesStore::contains(const QString &key) const
{
    return m_settings && m_settings->contains(key);
}

bool PreferencesStore::setString(const QString &key, const QString &value, QString *error)
{
    return setValue(key, value, error);
}

bool PreferencesStore::setValue(const QString &key, const QVariant &value, QString *error)
{
    if (!open(error))
        return false;
    m_settings->setValue(key, value);
    // If the flush fails, the new value stays in memory and is still returned by later reads.
    return flush(error);
}

bool PreferencesStore::remove(const QString &key, QString *error)
{
    if (!open(error))
        return false;
    m_settings->remove(key);
    return flush(error);
}

bool PreferencesStore::flush(QString *error)
{
    // The status is read after `sync()`, so it reflects whether the write to disk succeeded.
    m_settings->sync();
    if (m_settings->status() == QSettings::NoError)
        return true;
    if (error)
        *error = QStringLiteral("Cannot write the preferences file: %1").arg(m_path);
    return false;
}

} // namespace zuno::platform
