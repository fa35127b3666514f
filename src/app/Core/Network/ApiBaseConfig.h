#pragma once

#include <QString>
#include <QUrl>

namespace zuno {

namespace platform { class PreferencesStore; }

// Decides the base address of the service for one window instance: the trimmed
// preference "zuno_api_base_url", else the build-time address, else the default.
class ApiBaseConfig {
public:
    static const QString kOverrideKey;
    static const QString kDefaultBaseUrl;

    // `buildTimeBaseUrl` defaults to the value fixed when the library was built.
    explicit ApiBaseConfig(platform::PreferencesStore &preferences, QString buildTimeBaseUrl = builtInBuildTimeBaseUrl());

    static QString builtInBuildTimeBaseUrl();

    // Opens the preferences store if needed; false (with `error`) when it cannot.
    bool init(QString *error = nullptr);

    // Evaluated on every use; before init() the override is ignored.
    QString effectiveBaseUrl() const;

    // Address of the signaling web socket of a remote session.
    QUrl buildWebSocketUri(const QString &sessionId, const QString &role) const;

    // Base address and path joined with exactly one "/".
    static QString joinUrl(const QString &base, const QString &path);

private:
    platform::PreferencesStore &m_preferences;
    QString m_buildTime;
};

} // namespace zuno
