/*
 * Chooses the API base URL in order: a non-blank override in the preferences, read only while they
 * are open, then the URL given to the constructor, then the built-in default. buildWebSocketUri
 * and joinUrl derive further URLs from such a base.
 */
#include "ApiBaseConfig.h"

#include "platform/PreferencesStore.h"

#include <QRegularExpression>
#include <QUrlQuery>

#ifndef ZUNO_BUILD_API_BASE_URL
// An undefined macro leaves the built-in build-time URL empty, so the default applies.
#define ZUNO_BUILD_API_BASE_URL ""
#endif

namespace zuno {

const QString ApiBaseConfig::kOverrideKey = QStringLiteral("zuno_api_base_url");
const QString ApiBaseConfig::kDefaultBaseUrl = QStringLiteral("https://api.zunodesktop.com");

ApiBaseConfig::ApiBaseConfig(platform::PreferencesStore &preferences, QString buildTimeBaseUrl)
    : m_preferences(preferences), m_buildTime(std::move(buildTimeBaseUrl))
{
}

QString ApiBaseConfig::builtInBuildTimeBaseUrl()
{
    return QStringLiteral(ZUNO_BUILD_API_BASE_URL);
}

bool ApiBaseConfig::init(QString *error)
{
    return m_preferences.open(error);
}

QString ApiBaseConfig::effectiveBaseUrl() const
{
    if (m_preferences.isOpen()) {
        const auto stored = m_preferences.getString(kOverrideKey);
        if (stored && !stored->trimmed().isEmpty())
            return stored->trimmed();
    }
    const QString buildTime = m_buildTime.trimmed();
    if (!buildTime.isEmpty())
        return buildTime;
    return kDefaultBaseUrl;
}

QUrl ApiBaseConfig::buildWebSocketUri(const QString &sessionId, const QString &role) const
{
    static const QRegularExpression trailingSlashes(QStringLiteral("/+$"));
    QString base = effectiveBaseUrl();
    base.remove(trailingSlashes);
    // A base made only of slashes falls back to the default.
    if (base.isEmpty())
        base = kDefaultBaseUrl;
    const QUrl baseUrl(base);

    QString scheme = baseUrl.scheme();
    // Schemes other than https and http are kept unchanged.
    if (scheme == QLatin1String("https"))
        scheme = QStringLiteral("wss");
    else if (scheme == QLatin1String("http"))
        scheme = QStringLiteral("ws");

    QUrl url;
    url.setScheme(scheme);
    url.setHost(baseUrl.host());
    if (baseUrl.port() != -1)
        url.setPort(baseUrl.port());
    // Any path on the base URL is dropped; only scheme, host and port carry over, and sessionId
    // and role are inserted as given.
    url.setPath(QStringLiteral("/ws/remote/") + sessionId);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("role"), role);
    url.setQuery(query);
    return url;
}

QString ApiBaseConfig::joinUrl(const QString &base, const QString &path)
{
    if (path.isEmpty())
        return base;
    const bool baseSlash = base.endsWith(QLatin1Char('/'));
    const bool pathSlash = path.startsWith(QLatin1Char('/'));
    // Exactly one slash ends up at the join: "a/" with "/b" gives "a/b", and "a" with "b" gives
    // "a/b".
    if (baseSlash && pathSlash)
        return base + path.mid(1);
    if (!baseSlash && !pathSlash)
        return base + QLatin1Char('/') + path;
    return base + path;
}

} // namespace zuno
