/*
 * Reads an ad config from the keys "Type", "Code", "ImageUrl" and "LinkUrl"; a missing or
 * non-scalar key yields an empty text.
 */
#include "AdConfig.h"

#include "Core/Network/JsonText.h"

namespace zuno {

AdConfig AdConfig::fromJson(const QJsonObject &json)
{
    return AdConfig{jsonScalarText(json.value(QLatin1String("Type"))), jsonScalarText(json.value(QLatin1String("Code"))),
                    jsonScalarText(json.value(QLatin1String("ImageUrl"))), jsonScalarText(json.value(QLatin1String("LinkUrl")))};
}

} // namespace zuno
