/*
 * Loads the "ads" settings group once per service, caches it by place, and tells QML what each
 * banner shows. getAd() starts the load on first use. bannerFor() combines the login state, the
 * load state and the cached config.
 */
#include "AdSettingsService.h"

#include "Core/AppContext.h"
#include "Core/Auth/AuthTokenStorage.h"
#include "Core/Network/ApiClient.h"
#include "platform/UrlLauncher.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace zuno {

AdSettingsService::AdSettingsService(AppContext &context, QObject *parent) : QObject(parent), m_context(context) {}

void AdSettingsService::loadAll(std::function<void()> done)
{
    // done runs at once here, before the running load has ended.
    if (m_loading) {
        if (done)
            done();
        return;
    }
    m_loading = true;
    // The lambda holds client, so the shared HttpClient lives until the reply arrives. With this
    // as context, the callback is dropped if the service is gone.
    auto client = ApiClient::create(m_context);
    client->get(QStringLiteral("/api/settings/group/ads"), this, [this, client, done](const HttpResult &result) {
        const bool ok = result.ok() && parseGroup(result.response->data, &m_cache);
        // Set even when the request or the parse fails, so getAd() does not retry. Only a success
        // bumps revision and emits changed.
        m_loaded = true;
        m_loading = false;
        if (ok) {
            ++m_revision;
            emit changed();
        }
        if (done)
            done();
    });
}

bool AdSettingsService::parseGroup(const QJsonValue &body, QHash<QString, AdConfig> *cache)
{
    if (!body.isArray())
        return false;
    const QJsonArray items = body.toArray();
    for (const QJsonValue &item : items) {
        if (!item.isObject())
            return false; // entries read so far stay
        const QJsonObject o = item.toObject();
        const QString key = o.value(QLatin1String("key")).toString();
        if (!key.startsWith(QLatin1String("ads.")))
            continue;
        const QString place = key.mid(4);
        const QJsonDocument doc = QJsonDocument::fromJson(o.value(QLatin1String("value")).toString().toUtf8());
        // insert() never clears the cache, so places missing from this body keep their earlier
        // configs.
        cache->insert(place, doc.isObject() ? AdConfig::fromJson(doc.object()) : AdConfig{});
    }
    return true;
}

AdConfig AdSettingsService::getAd(const QString &placement)
{
    if (!m_loaded && !m_loading)
        loadAll();
    return m_cache.value(placement);
}

QVariantMap AdSettingsService::bannerFor(const QString &placement, int size)
{
    // size is clamped to 0..2; for example, 5 becomes Rectangle with height 250.
    const int height = adSizeHeight(AdSize(qBound(0, size, 2)));
    const AdConfig ad = getAd(placement);
    QVariantMap none{{QStringLiteral("mode"), QStringLiteral("none")}, {QStringLiteral("height"), 0}};
    // Logged-in users see no ads at all.
    if (m_context.tokenStorage().isLoggedIn())
        return none;
    // Until a load has finished, even a failed one, the banner's full height is reserved. After a
    // failed load the cache lacks the place, so the result is none.
    if (!m_loaded)
        return {{QStringLiteral("mode"), QStringLiteral("reserve")}, {QStringLiteral("height"), height}};
    // Only a banner-type config with an image is shown. AdSense configs, empty configs and unknown
    // places all give none.
    if (ad.isNoAd() || ad.isAdSense() || !ad.isBanner())
        return none;
    return {{QStringLiteral("mode"), QStringLiteral("banner")},
            {QStringLiteral("height"), height},
            {QStringLiteral("imageUrl"), ad.imageUrl},
            {QStringLiteral("linkUrl"), ad.linkUrl}};
}

bool AdSettingsService::openLink(const QString &linkUrl)
{
    return m_context.urlLauncher().open(linkUrl);
}

} // namespace zuno
