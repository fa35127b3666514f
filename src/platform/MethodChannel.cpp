/*
 * Encodes each call as a CBOR map of method name and arguments, and each result as a CBOR array
 * that starts with an integer tag. NotImplemented is encoded as an empty byte array, which is the
 * same thing the messenger sends when a channel has no handler. `setMethodCallHandler` wraps a
 * method handler as a messenger handler that decodes the call, dispatches it and encodes the
 * answer. `invokeMethod` does the reverse on the calling side, and both sides share the same
 * static codecs.
 */
#include "MethodChannel.h"

#include "BinaryMessenger.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>

namespace zuno::platform {

namespace {
// The first element of every encoded result array.
enum : int { TagSuccess = 0, TagError = 1 };
}

MethodResult MethodResult::success(const QVariant &value)
{
    MethodResult r;
    r.kind = Kind::Success;
    r.value = value;
    return r;
}

MethodResult MethodResult::error(const QString &code, const QString &message, const QVariant &details)
{
    MethodResult r;
    r.kind = Kind::Error;
    r.errorCode = code;
    r.errorMessage = message;
    r.errorDetails = details;
    return r;
}

MethodResult MethodResult::notImplemented()
{
    // A default-constructed result already has kind NotImplemented.
    return MethodResult{};
}

MethodChannel::MethodChannel(BinaryMessenger *messenger, QString name)
    : m_messenger(messenger), m_name(std::move(name))
{
}

QByteArray MethodChannel::encodeCall(const MethodCall &call)
{
    QCborMap map;
    map.insert(QStringLiteral("method"), call.method);
    map.insert(QStringLiteral("args"), QCborValue::fromVariant(call.arguments));
    return QCborValue(map).toCbor();
}

MethodCall MethodChannel::decodeCall(const QByteArray &bytes, bool *ok)
{
    QCborParserError err;
    const QCborValue v = QCborValue::fromCbor(bytes, &err);
    // A call is valid only if the bytes parse without error into a map whose "method" entry is a
    // string.
    const bool valid = err.error == QCborError::NoError && v.isMap() && v[QStringLiteral("method")].isString();
    if (ok)
        *ok = valid;
    if (!valid)
        return {};
    return MethodCall{v[QStringLiteral("method")].toString(), v[QStringLiteral("args")].toVariant()};
}

QByteArray MethodChannel::encodeResult(const MethodResult &result)
{
    // An empty reply means "not implemented", as for a channel without handler.
    switch (result.kind) {
    case MethodResult::Kind::NotImplemented:
        return {};
    case MethodResult::Kind::Success:
        // Success encodes as [0, value] and Error as [1, code, message, details]; `decodeResult`
        // reads back the same positions.
        return QCborValue(QCborArray{TagSuccess, QCborValue::fromVariant(result.value)}).toCbor();
    case MethodResult::Kind::Error:
        return QCborValue(QCborArray{TagError, result.errorCode, result.errorMessage,
                                     QCborValue::fromVariant(result.errorDetails)})
            .toCbor();
    }
    return {};
}

MethodResult MethodChannel::decodeResult(const QByteArray &bytes)
{
    // An empty reply decodes as NotImplemented, whether it came from `encodeResult` or from a
    // channel with no handler.
    if (bytes.isEmpty())
        return MethodResult::notImplemented();
    QCborParserError err;
    const QCborValue v = QCborValue::fromCbor(bytes, &err);
    if (err.error != QCborError::NoError || !v.isArray())
        return MethodResult::error(QStringLiteral("DECODE_ERROR"), QStringLiteral("Malformed reply"));
    const QCborArray a = v.toArray();
    // Only an integer tag: QCborValue::toInteger() converts any double, and a
    // double outside the 64-bit range makes that conversion undefined.
    const qint64 tag = a.at(0).isInteger() ? a.at(0).toInteger() : -1;
    if (tag == TagSuccess)
        return MethodResult::success(a.at(1).toVariant());
    if (tag == TagError)
        return MethodResult::error(a.at(1).toString(), a.at(2).toString(), a.at(3).toVariant());
    // Any other tag, for example 2, is reported as a malformed reply.
    return MethodResult::error(QStringLiteral("DECODE_ERROR"), QStringLiteral("Malformed reply"));
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler)
{
    if (!handler) {
        m_messenger->setMessageHandler(m_name, {});
        return;
    }
    m_messenger->setMessageHandler(
        m_name, [handler = std::move(handler)](const QByteArray &message, BinaryMessenger::Reply reply) {
            bool ok = false;
            const MethodCall call = decodeCall(message, &ok);
            // A call that cannot be decoded is still answered, with DECODE_ERROR, so the caller
            // does not wait forever.
            if (!ok) {
                reply(encodeResult(MethodResult::error(QStringLiteral("DECODE_ERROR"),
                                                       QStringLiteral("Malformed call"))));
                return;
            }
            handler(call, [reply](const MethodResult &result) { reply(encodeResult(result)); });
        });
}

void MethodChannel::invokeMethod(const QString &method, const QVariant &arguments, MethodReply onResult) const
{
    BinaryMessenger::Reply reply;
    // Without `onResult` the reply stays empty, and the messenger then skips the reply hop
    // entirely.
    if (onResult)
        reply = [onResult = std::move(onResult)](const QByteArray &bytes) { onResult(decodeResult(bytes)); };
    m_messenger->send(m_name, encodeCall(MethodCall{method, arguments}), std::move(reply));
}

} // namespace zuno::platform
