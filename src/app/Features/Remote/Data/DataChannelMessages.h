#pragma once

#include "webrtc/RtcTypes.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace zuno {

// The messages of the four peer data channels and how a side routes them. Host
// and viewer both build and read them here, so the two sides cannot drift apart.
// Every message is one JSON object with a text "type", sent as UTF-8 text.
class DataChannelMessages {
public:
    // Channel labels.
    static QString inputReliable() { return QStringLiteral("inputReliable"); }
    static QString inputRealtime() { return QStringLiteral("inputRealtime"); }
    static QString files() { return QStringLiteral("files"); }
    static QString clipboard() { return QStringLiteral("clipboard"); }
    // Older name of the reliable input channel that a viewer still adopts.
    static QString legacyInput() { return QStringLiteral("input"); }

    // The channels the offering side creates, in creation order.
    static QStringList hostChannelOrder() { return {inputReliable(), inputRealtime(), files(), clipboard()}; }
    // Options of a channel: "inputRealtime" is unordered without retransmissions,
    // the others ordered and reliable (the stack's defaults).
    static webrtc::DataChannelInit initFor(const QString &label);

    // Encoding.
    static QString encode(const QJsonObject &message);
    // A binary message carries the same text as UTF-8.
    static QString textOfBinary(const QByteArray &bytes) { return QString::fromUtf8(bytes); }
    // The JSON object of a message; none for text that is not a JSON object.
    static std::optional<QJsonObject> decodeObject(const QString &text);
    // "type" as text; empty when absent or not a text.
    static QString type(const QJsonObject &message);

    // Builders.
    static QJsonObject cursorVisibility(bool visible);
    static QJsonObject sessionSettings(const QJsonObject &settings);
    static QJsonObject sessionKeepAlive(qint64 timestampMs);
    static QJsonObject clipboardSync(const QString &text);
    static QJsonObject fileOffer(const QString &id, const QString &name, qint64 size);
    static QJsonObject fileDecision(const QString &id, bool accepted);
    static QJsonObject fileClipboardSet(const QString &name, qint64 size);
    static QJsonObject fileClipboardPasteRequest();

    // Routing of the two input channels (the host reads both with one handler).
    enum class InputRoute {
        KeepAlive, // consumed, no effect
        Settings,  // consumed; `settings` holds the map when it is an object
        Input,     // everything else (undecodable text too): the input dispatch
    };
    struct InputMessage {
        InputRoute route = InputRoute::Input;
        std::optional<QJsonObject> settings;
    };
    static InputMessage routeInput(const QString &text);

    // Routing of "files": the controller's own messages, else the transfer frames
    // (undecodable text included, so the frame layer reports it).
    enum class FilesRoute { Offer, Decision, ClipboardSet, PasteRequest, Transfer };
    struct FilesMessage {
        FilesRoute route = FilesRoute::Transfer;
        QJsonObject message;
    };
    static FilesMessage routeFiles(const QString &text);

    // "clipboard": the "text" of a "clipboard-sync" (empty when absent or not a
    // text); none for anything else, undecodable text included.
    static std::optional<QString> clipboardText(const QString &text);

    // Field readers shared by the file messages.
    // "id": empty when absent or not a text.
    static QString id(const QJsonObject &message);
    // A text field or none.
    static std::optional<QString> optionalText(const QJsonObject &message, const QString &key);
    // A JSON number made integer (fraction dropped, kept inside qint64); `fallback`
    // when absent or not a number.
    static qint64 integer(const QJsonObject &message, const QString &key, qint64 fallback = 0);
    static qint64 toInteger(double value);
    // "accepted": only the JSON value true accepts.
    static bool accepted(const QJsonObject &message);

    struct FileOffer {
        QString id;
        std::optional<QString> name;
        qint64 size = 0;
    };
    static FileOffer readFileOffer(const QJsonObject &message);

    struct FileClipboardSet {
        QString name; // "dosya.bin" when absent
        qint64 size = 0;
    };
    static FileClipboardSet readFileClipboardSet(const QJsonObject &message);

    // Size in KiB with one decimal, as the banners show it ("1.5").
    static QString kibText(qint64 bytes);
};

} // namespace zuno
