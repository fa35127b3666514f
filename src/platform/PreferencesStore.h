#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace zuno::platform {

// The key-value preferences of one window instance: an in-memory QSettings over
// the shared INI file (the same file for every window of the user). Reads are
// served from memory; every write is flushed at once so that other windows and
// the next start see it. Not thread-safe: UI thread only.
class PreferencesStore {
public:
    // `filePath` empty: the default file under the user's config folder
    // ($ZUNO_CONFIG_DIR overrides the folder).
    explicit PreferencesStore(QString filePath = {});

    static QString defaultFilePath();

    // Opens the file; false with `error` set when it cannot be read or written.
    bool open(QString *error = nullptr);
    bool isOpen() const { return m_settings != nullptr; }
    const QString &filePath() const { return m_path; }

    std::optional<QString> getString(const QString &key) const;
    QVariant value(const QString &key) const;
    bool contains(const QString &key) const;

    // Writes fail with `error` set when the file cannot be written.
    bool setString(const QString &key, const QString &value, QString *error = nullptr);
    bool setValue(const QString &key, const QVariant &value, QString *error = nullptr);
    bool remove(const QString &key, QString *error = nullptr);

private:
    bool flush(QString *error);

    QString m_path;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace zuno::platform
