#include "AdConfig.h"

#include <QJsonValue>

namespace zuno {

namespace {
QString textOf(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double:
        return QString::number(v.toDouble(), 'g', 17);
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return {};
    }
}
} // namespace

AdConfig AdConfig::fromJson(const QJsonObject &json)
{
    return AdConfig{textOf(json.value(QLatin1String("Type"))), textOf(json.value(QLatin1String("Code"))),
                    textOf(json.value(QLatin1String("ImageUrl"))), textOf(json.value(QLatin1String("LinkUrl")))};
}

} // namespace zuno
