/*
 * Builds and parses the argument string of a detached viewer window: a JSON object with a "type"
 * marker and a "session" object. Parsing yields nothing for blank text, invalid JSON, a non-object
 * document, a different type or an incomplete session.
 */
#include "ViewerWindowBridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zuno {

const QString ViewerWindowBridge::kChannelName = QStringLiteral("zuno.viewer.window.bridge");
const QString ViewerWindowBridge::kReturnSessionMethod = QStringLiteral("viewer.returnSession");

QString ViewerWindowBridge::buildWindowArguments(const ViewerDetachedSession &session)
{
    const QJsonObject o{{QStringLiteral("type"), QStringLiteral("viewer_detached_window")},
                        {QStringLiteral("session"), session.toJson()}};
    // The compact form puts the whole argument on one line.
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

std::optional<ViewerDetachedSession> ViewerWindowBridge::parseSessionFromArguments(const QString &text)
{
    // Whitespace-only text is rejected before parsing.
    if (text.trimmed().isEmpty())
        return std::nullopt;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    // "type" is compared in its text form, whatever JSON type it came as.
    const QJsonValue type = o.value(QLatin1String("type"));
    QString typeText;
    if (type.isString())
        typeText = type.toString();
    else if (!type.isUndefined() && !type.isNull())
        typeText = QString::fromUtf8(QJsonDocument(QJsonArray{type}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    if (typeText != QLatin1String("viewer_detached_window"))
        return std::nullopt;
    return ViewerDetachedSession::fromDynamic(o.value(QLatin1String("session")));
}

} // namespace zuno
