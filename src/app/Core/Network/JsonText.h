#pragma once

#include <QJsonValue>
#include <QString>

namespace zuno {

// The text form of a scalar JSON value, as records read from the service take
// it: texts as they are, numbers and Booleans written out, anything else empty.
inline QString jsonScalarText(const QJsonValue &v)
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

} // namespace zuno
