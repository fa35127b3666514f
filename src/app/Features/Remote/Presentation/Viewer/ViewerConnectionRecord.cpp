/*
 * Converts one history entry to and from a JSON object with the keys code, name, date and
 * isFavorite.
 */
#include "ViewerConnectionRecord.h"

namespace zuno {

std::optional<ViewerConnectionRecord> ViewerConnectionRecord::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue code = o.value(QLatin1String("code"));
    const QJsonValue name = o.value(QLatin1String("name"));
    const QJsonValue date = o.value(QLatin1String("date"));
    // Any missing or non-string key of these three rejects the whole entry; extra keys are
    // ignored.
    if (!code.isString() || !name.isString() || !date.isString())
        return std::nullopt;
    // A missing or non-boolean isFavorite reads as false.
    return ViewerConnectionRecord{code.toString(), name.toString(), date.toString(),
                                  o.value(QLatin1String("isFavorite")).toBool(false)};
}

QJsonObject ViewerConnectionRecord::toJson() const
{
    // All four keys are always written, so an entry read back passes fromJson.
    return {{QStringLiteral("code"), code},
            {QStringLiteral("name"), name},
            {QStringLiteral("date"), date},
            {QStringLiteral("isFavorite"), isFavorite}};
}

} // namespace zuno
