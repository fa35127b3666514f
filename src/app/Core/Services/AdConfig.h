/*
 * Holds an ad place's config, with checks for which kind of ad it is, and gives the heights of the
 * three banner sizes.
 */
#pragma once

#include <QJsonObject>
#include <QString>

namespace zuno {

// One ad place's configuration, read from the capitalised keys of its JSON.
struct AdConfig {
    QString type;
    QString code;
    QString imageUrl;
    QString linkUrl;

    static AdConfig fromJson(const QJsonObject &json);
    bool isBanner() const { return type == QLatin1String("banner") && !imageUrl.isEmpty(); }
    bool isAdSense() const { return type == QLatin1String("adsense") && !code.isEmpty(); }
    // linkUrl does not count here, so a config holding only a link is still no ad.
    bool isNoAd() const { return type.isEmpty() && code.isEmpty() && imageUrl.isEmpty(); }
    bool operator==(const AdConfig &) const = default;
};

enum class AdSize { Banner, Leaderboard, Rectangle };

inline int adSizeHeight(AdSize size)
{
    // Rectangle gives 250; Banner and Leaderboard give 90.
    return size == AdSize::Rectangle ? 250 : 90;
}

} // namespace zuno
