#pragma once

#include "AdConfig.h"

#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QVariantMap>

#include <functional>

namespace zuno {

class AppContext;

// The "ads" settings group of the service, loaded once per window instance and
// cached. Banners ask adFor(place); `revision` changes when a load succeeds so
// that QML bindings re-read.
class AdSettingsService : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY changed)
public:
    explicit AdSettingsService(AppContext &context, QObject *parent = nullptr);

    // A call while a load runs returns at once.
    void loadAll(std::function<void()> done = {});
    // The cached config, or an empty one; starts the load when none has finished or runs.
    AdConfig getAd(const QString &placement);

    // What a banner at `placement` of `size` (0 banner, 1 leaderboard, 2 rectangle)
    // shows now: {"mode": "none"|"reserve"|"banner", "height", "imageUrl", "linkUrl"}.
    Q_INVOKABLE QVariantMap bannerFor(const QString &placement, int size);
    // Opens a banner's link (web and mail addresses only).
    Q_INVOKABLE bool openLink(const QString &linkUrl);

    // Reads the group's body into `cache`: entries whose key begins with "ads."
    // go under the rest of the key, a value that is no JSON object as an empty
    // config. False when the body is not an array of objects; the entries read
    // before the first item that is not an object stay.
    static bool parseGroup(const QJsonValue &body, QHash<QString, AdConfig> *cache);

    bool isLoaded() const { return m_loaded; }
    bool isLoading() const { return m_loading; }
    int revision() const { return m_revision; }

signals:
    void changed();

private:
    AppContext &m_context;
    QHash<QString, AdConfig> m_cache;
    bool m_loaded = false;
    bool m_loading = false;
    int m_revision = 0;
};

} // namespace zuno
