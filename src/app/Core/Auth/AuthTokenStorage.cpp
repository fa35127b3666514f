/*
 * Keeps the login session: the access token lives in m_token and, when possible, in the secure
 * store, while the full name and photo path go to the preferences. init reads the secure store
 * asynchronously and moves any token still left in the preferences into it; persistSession writes
 * or clears the session the same way. Every asynchronous callback captures a QPointer and returns
 * silently if the object is gone, so the caller's done is then never run. Once the secure store
 * reports a failure, m_secureAvailable stays false for the rest of the run and later logins skip
 * the secure write.
 */
#include "AuthTokenStorage.h"

#include "platform/PreferencesStore.h"
#include "platform/SecureStore.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcAuthStorage, "zuno.auth.storage")

namespace zuno {

using platform::SecureStore;

const QString AuthTokenStorage::kTokenKey = QStringLiteral("zuno_access_token");
const QString AuthTokenStorage::kFullNameKey = QStringLiteral("zuno_full_name");
const QString AuthTokenStorage::kPhotoPathKey = QStringLiteral("zuno_profile_photo_path");

AuthTokenStorage::AuthTokenStorage(platform::PreferencesStore &preferences, platform::SecureStore &secureStore,
                                   QObject *parent)
    : QObject(parent), m_preferences(preferences), m_secure(secureStore)
{
}

void AuthTokenStorage::setToken(const QString &token)
{
    // Setting the same token again emits nothing, so listeners react only to real changes.
    if (token == m_token)
        return;
    m_token = token;
    emit accessTokenChanged();
}

void AuthTokenStorage::markSecureStoreUnavailable(const QString &why)
{
    // Warns only on the first failure; later calls just keep the flag false.
    if (m_secureAvailable)
        qCWarning(lcAuthStorage) << "Secure credential store unavailable; the login is kept in memory for this run:" << why;
    m_secureAvailable = false;
}

void AuthTokenStorage::init(Done done)
{
    QString error;
    if (!m_preferences.open(&error)) {
        done(error);
        return;
    }
    // Read before the secure read starts, so the callback decides with the legacy value as it was
    // when init began; nullopt means the preferences hold no legacy entry.
    const std::optional<QString> legacy = m_preferences.getString(kTokenKey);
    QPointer<AuthTokenStorage> self(this);
    m_secure.read(kTokenKey, [self, legacy, done = std::move(done)](const SecureStore::ReadResult &r) {
        if (!self)
            return;
        if (r.status == SecureStore::Status::Unavailable)
            self->markSecureStoreUnavailable(r.errorText);
        // An empty value from the secure store counts as no token and leaves m_token untouched.
        if (r.status == SecureStore::Status::Ok && !r.value.isEmpty())
            self->setToken(r.value);

        // Without a legacy entry there is nothing to migrate, whatever the secure store returned.
        if (!legacy) {
            done({});
            return;
        }
        // Finishes init: with false it deletes the legacy key and reports a removal failure to
        // done; with true it keeps the key and reports success.
        auto dropLegacy = [self, done](bool keepInPreferences) {
            if (!self)
                return;
            QString err;
            if (!keepInPreferences && !self->m_preferences.remove(kTokenKey, &err)) {
                done(err);
                return;
            }
            done({});
        };
        if (r.status == SecureStore::Status::Ok) {
            // The secure store already holds a token: it wins; forget the old copy.
            dropLegacy(false);
            return;
        }
        if (r.status == SecureStore::Status::Unavailable) {
            // Nowhere safe to move it: use it for this run and leave the file as it
            // was rather than lose the login.
            if (self->m_token.isEmpty())
                self->setToken(*legacy);
            dropLegacy(true);
            return;
        }
        // Reached for statuses other than Ok and Unavailable; an empty legacy string is not worth
        // moving, so the entry is only removed.
        if (legacy->isEmpty()) {
            dropLegacy(false);
            return;
        }
        // The token is usable in memory before the write finishes; if the write fails, the store
        // is marked unavailable and the legacy copy is kept.
        self->setToken(*legacy);
        self->m_secure.write(kTokenKey, *legacy, [self, dropLegacy](SecureStore::Status s, const QString &err) {
            if (!self)
                return;
            if (s != SecureStore::Status::Ok)
                self->markSecureStoreUnavailable(err);
            // done reports success in both outcomes unless removing the legacy key fails.
            dropLegacy(s != SecureStore::Status::Ok);
        });
    });
}

void AuthTokenStorage::persistSession(const QString &token, const QString &fullName, Done done)
{
    // Replaced by a no-op so the lambdas below can call done unconditionally.
    if (!done)
        done = [](const QString &) {};
    // Requests started from now on use the new token, before any storage work.
    setToken(token);
    QString error;
    // A failed open returns here with the in-memory token already set.
    if (!m_preferences.open(&error)) {
        done(error);
        return;
    }
    QPointer<AuthTokenStorage> self(this);
    // A non-empty token stores a login; the empty-token path below clears the session.
    if (!token.isEmpty()) {
        auto writeName = [self, fullName, done]() {
            if (!self)
                return;
            QString err;
            // Only the setString error (or an empty string) reaches done; secure-store failures
            // are never reported to the caller.
            self->m_preferences.setString(kFullNameKey, fullName, &err);
            done(err);
        };
        // After an earlier secure-store failure the token stays in memory only, but the name is
        // still stored.
        if (!m_secureAvailable) {
            writeName();
            return;
        }
        m_secure.write(kTokenKey, token, [self, writeName](SecureStore::Status s, const QString &err) {
            if (!self)
                return;
            if (s != SecureStore::Status::Ok)
                self->markSecureStoreUnavailable(err);
            writeName();
        });
        return;
    }
    auto removePrefs = [self, done]() {
        if (!self)
            return;
        QString err;
        // The photo path is removed only if removing the name succeeded, so err holds the first
        // failure.
        if (self->m_preferences.remove(kFullNameKey, &err))
            self->m_preferences.remove(kPhotoPathKey, &err);
        done(err);
    };
    // Removal is attempted even when the store is already marked unavailable; only an Unavailable
    // status updates the flag, and other failures are ignored.
    m_secure.remove(kTokenKey, [self, removePrefs](SecureStore::Status s, const QString &err) {
        if (!self)
            return;
        if (s == SecureStore::Status::Unavailable)
            self->markSecureStoreUnavailable(err);
        removePrefs();
    });
}

void AuthTokenStorage::persistProfilePhotoPath(const QString &path, Done done)
{
    QString error;
    // Synchronous: done runs before the method returns; an empty path removes the key instead of
    // storing an empty string.
    bool ok = m_preferences.open(&error);
    if (ok)
        ok = path.isEmpty() ? m_preferences.remove(kPhotoPathKey, &error)
                            : m_preferences.setString(kPhotoPathKey, path, &error);
    if (done)
        done(ok ? QString() : error);
}

std::optional<QString> AuthTokenStorage::storedFullName() const
{
    return m_preferences.getString(kFullNameKey);
}

std::optional<QString> AuthTokenStorage::storedProfilePhotoPath() const
{
    return m_preferences.getString(kPhotoPathKey);
}

} // namespace zuno
