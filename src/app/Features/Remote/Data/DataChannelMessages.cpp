/*
 * Builds and reads the JSON messages of the peer data channels. Builders go through typed() to
 * stamp the "type" field. Readers decode the text once with decodeObject(), then route by type or
 * pull fields with fallbacks. Malformed input therefore ends in a default route or value rather
 * than a failure.
 */
#include "DataChannelMessages.h"

#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace zuno {

namespace {
// "type" is inserted last, so it replaces any "type" already present in fields.
QJsonObject typed(const QString &type, QJsonObject fields = {})
{
    fields.insert(QStringLiteral("type"), type);
    return fields;
}
} // namespace

webrtc::DataChannelInit DataChannelMessages::initFor(const QString &label)
{
    webrtc::DataChannelInit init;
    // Only the realtime input channel drops ordering and retransmission; every other label keeps
    // the default options.
    if (label == inputRealtime()) {
        init.ordered = false;
        init.maxRetransmits = 0;
    }
    return init;
}

QString DataChannelMessages::encode(const QJsonObject &message)
{
    // Compact form with no spaces or line breaks; for example, cursorVisibility(true) gives
    // {"type":"cursorVisibility","visible":true}.
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

std::optional<QJsonObject> DataChannelMessages::decodeObject(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Arrays, scalars and text that fails to parse all give none.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

QString DataChannelMessages::type(const QJsonObject &message)
{
    const QJsonValue v = message.value(QLatin1String("type"));
    return v.isString() ? v.toString() : QString();
}

QJsonObject DataChannelMessages::cursorVisibility(bool visible)
{
    return typed(QStringLiteral("cursorVisibility"), {{QStringLiteral("visible"), visible}});
}

QJsonObject DataChannelMessages::sessionSettings(const QJsonObject &settings)
{
    return typed(QStringLiteral("session-settings"), {{QStringLiteral("settings"), settings}});
}

QJsonObject DataChannelMessages::sessionKeepAlive(qint64 timestampMs)
{
    return typed(QStringLiteral("session-keepalive"), {{QStringLiteral("ts"), timestampMs}});
}

QJsonObject DataChannelMessages::clipboardSync(const QString &text)
{
    return typed(QStringLiteral("clipboard-sync"), {{QStringLiteral("text"), text}});
}

QJsonObject DataChannelMessages::fileOffer(const QString &id, const QString &name, qint64 size)
{
    return typed(QStringLiteral("file-offer"),
                 {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("size"), size}});
}

QJsonObject DataChannelMessages::fileDecision(const QString &id, bool accepted)
{
    return typed(QStringLiteral("file-decision"), {{QStringLiteral("id"), id}, {QStringLiteral("accepted"), accepted}});
}

QJsonObject DataChannelMessages::fileClipboardSet(const QString &name, qint64 size)
{
    return typed(QStringLiteral("file-clipboard-set"), {{QStringLiteral("name"), name}, {QStringLiteral("size"), size}});
}

QJsonObject DataChannelMessages::fileClipboardPasteRequest()
{
    return typed(QStringLiteral("file-clipboard-paste-request"));
}

DataChannelMessages::InputMessage DataChannelMessages::routeInput(const QString &text)
{
    InputMessage out;
    const auto object = decodeObject(text);
    if (!object)
        return out;
    const QJsonValue typeValue = object->value(QLatin1String("type"));
    // A message without a text "type" goes to the input dispatch like any other.
    if (!typeValue.isString())
        return out;
    const QString t = typeValue.toString();
    // Only these two types are consumed here; every other type keeps the default Input route.
    if (t == QLatin1String("session-keepalive")) {
        out.route = InputRoute::KeepAlive;
    } else if (t == QLatin1String("session-settings")) {
        out.route = InputRoute::Settings;
        const QJsonValue settings = object->value(QLatin1String("settings"));
        // A "settings" value that is not an object still routes to Settings, with settings left
        // empty.
        if (settings.isObject())
            out.settings = settings.toObject();
    }
    return out;
}

DataChannelMessages::FilesMessage DataChannelMessages::routeFiles(const QString &text)
{
    FilesMessage out;
    const auto object = decodeObject(text);
    // Undecodable text keeps the Transfer route with an empty message. A decoded object of any
    // other type also goes to Transfer, with the object attached.
    if (!object)
        return out;
    out.message = *object;
    const QString t = type(*object);
    if (t == QLatin1String("file-offer"))
        out.route = FilesRoute::Offer;
    else if (t == QLatin1String("file-decision"))
        out.route = FilesRoute::Decision;
    else if (t == QLatin1String("file-clipboard-set"))
        out.route = FilesRoute::ClipboardSet;
    else if (t == QLatin1String("file-clipboard-paste-request"))
        out.route = FilesRoute::PasteRequest;
    return out;
}

std::optional<QString> DataChannelMessages::clipboardText(const QString &text)
{
    const auto object = decodeObject(text);
    if (!object || type(*object) != QLatin1String("clipboard-sync"))
        return std::nullopt;
    const QJsonValue v = object->value(QLatin1String("text"));
    return v.isString() ? v.toString() : QString();
}

QString DataChannelMessages::id(const QJsonObject &message)
{
    return optionalText(message, QStringLiteral("id")).value_or(QString());
}

std::optional<QString> DataChannelMessages::optionalText(const QJsonObject &message, const QString &key)
{
    const QJsonValue v = message.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

qint64 DataChannelMessages::toInteger(double value)
{
    // NaN becomes 0.
    if (std::isnan(value))
        return 0;
    // Kept well inside the range so that later arithmetic cannot overflow.
    constexpr double bound = 9.0e15;
    // Example: 1e20 and +infinity give 9000000000000000, and -1e20 gives its negative. 3.9 and
    // -3.9 truncate toward zero to 3 and -3. The bound sits below 2^53, so every integer up to it
    // is exact in a double.
    if (value >= bound)
        return qint64(bound);
    if (value <= -bound)
        return -qint64(bound);
    return qint64(std::trunc(value));
}

qint64 DataChannelMessages::integer(const QJsonObject &message, const QString &key, qint64 fallback)
{
    const QJsonValue v = message.value(key);
    // A number sent as text, such as "12", yields fallback.
    if (!v.isDouble())
        return fallback;
    return toInteger(v.toDouble());
}

bool DataChannelMessages::accepted(const QJsonObject &message)
{
    const QJsonValue v = message.value(QLatin1String("accepted"));
    // Neither the text "true" nor the number 1 accepts.
    return v.isBool() && v.toBool();
}

DataChannelMessages::FileOffer DataChannelMessages::readFileOffer(const QJsonObject &message)
{
    FileOffer offer;
    offer.id = id(message);
    // name stays none when absent or not a text, while size falls back to 0.
    offer.name = optionalText(message, QStringLiteral("name"));
    offer.size = integer(message, QStringLiteral("size"), 0);
    return offer;
}

DataChannelMessages::FileClipboardSet DataChannelMessages::readFileClipboardSet(const QJsonObject &message)
{
    FileClipboardSet out;
    out.name = optionalText(message, QStringLiteral("name")).value_or(QStringLiteral("dosya.bin"));
    out.size = integer(message, QStringLiteral("size"), 0);
    return out;
}

QString DataChannelMessages::kibText(qint64 bytes)
{
    // Example: 1536 bytes give "1.5" and 100 bytes give "0.1".
    return QString::number(double(bytes) / 1024.0, 'f', 1);
}

} // namespace zuno
