#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace zuno {

namespace platform {
class PreferencesStore;
class SecureStore;
} // namespace platform

// The login session of one window instance: the access token in the secure store
// (and in memory for synchronous readers), the full name and the profile photo
// path in the preferences. When no secure store is reachable the token lives in
// memory for this run only; it is never written anywhere in the clear.
class AuthTokenStorage : public QObject {
    Q_OBJECT
public:
    static const QString kTokenKey;
    static const QString kFullNameKey;
    static const QString kPhotoPathKey;

    // `error` empty on success.
    using Done = std::function<void(const QString &error)>;

    AuthTokenStorage(platform::PreferencesStore &preferences, platform::SecureStore &secureStore,
                     QObject *parent = nullptr);

    // Opens the preferences, loads the token (moving one left in the preferences
    // into the secure store). Fails only when the preferences cannot be opened.
    void init(Done done);

    QString accessToken() const { return m_token; }
    bool isLoggedIn() const { return !m_token.isEmpty(); }
    bool secureStoreAvailable() const { return m_secureAvailable; }

    void persistSession(const QString &token, const QString &fullName, Done done = {});
    void persistProfilePhotoPath(const QString &path, Done done = {});

    std::optional<QString> storedFullName() const;
    std::optional<QString> storedProfilePhotoPath() const;

signals:
    void accessTokenChanged();

private:
    void setToken(const QString &token);
    void markSecureStoreUnavailable(const QString &why);

    platform::PreferencesStore &m_preferences;
    platform::SecureStore &m_secure;
    QString m_token;
    bool m_secureAvailable = true;
};

} // namespace zuno
