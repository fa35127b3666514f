// The "ads" settings group: the place entries and each entry's JSON document
// (AdConfig), as AdSettingsService reads them.

#include "FuzzSupport.h"

#include "Core/Services/AdConfig.h"
#include "Core/Services/AdSettingsService.h"

using namespace zuno;

ZUNO_FUZZ_QT_ONLY()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > fuzz::kMaxInput)
        return 0;
    const QByteArray raw = fuzz::bytes(data, size);
    const QJsonValue body = fuzz::decodeBody(raw);
    QHash<QString, AdConfig> cache;
    const bool ok = AdSettingsService::parseGroup(body, &cache);
    if (!body.isArray())
        FUZZ_CHECK(!ok && cache.isEmpty());
    for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
        const AdConfig &ad = it.value();
        FUZZ_CHECK(!(ad.isBanner() && ad.isAdSense()));
        if (ad.isNoAd())
            FUZZ_CHECK(!ad.isBanner() && !ad.isAdSense());
    }
    // The bytes as one entry's document.
    const AdConfig ad = AdConfig::fromJson(fuzz::object(raw));
    FUZZ_CHECK(!(ad.isBanner() && ad.isAdSense()));
    return 0;
}
