#pragma once

#include <QString>
#include <QVariant>

#include <functional>

namespace zuno::platform {

class BinaryMessenger;

struct MethodCall {
    QString method;
    QVariant arguments; // null, or a value built from maps with text keys, lists, texts, numbers, Booleans
};

struct MethodResult {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    QVariant value;        // Success
    QString errorCode;     // Error
    QString errorMessage;  // Error
    QVariant errorDetails; // Error

    static MethodResult success(const QVariant &value = {});
    static MethodResult error(const QString &code, const QString &message = {},
                              const QVariant &details = {});
    static MethodResult notImplemented();

    bool isSuccess() const { return kind == Kind::Success; }
    bool isError() const { return kind == Kind::Error; }
};

using MethodReply = std::function<void(const MethodResult &)>;
using MethodCallHandler = std::function<void(const MethodCall &, MethodReply reply)>;

// A named method channel over a window's messenger. Calls and results are
// encoded as CBOR on the way, as between two engines, so only plain values cross.
// Every handler must answer exactly once; an unanswered call is never replied to.
class MethodChannel {
public:
    MethodChannel(BinaryMessenger *messenger, QString name);

    const QString &name() const { return m_name; }

    // Installs the handler that serves calls on this channel (empty: remove).
    void setMethodCallHandler(MethodCallHandler handler);

    // Calls `method`; `onResult` (optional) receives the answer on the caller's thread.
    // A channel without a handler answers NotImplemented.
    void invokeMethod(const QString &method, const QVariant &arguments = {},
                      MethodReply onResult = {}) const;

    static QByteArray encodeCall(const MethodCall &call);
    static MethodCall decodeCall(const QByteArray &bytes, bool *ok = nullptr);
    static QByteArray encodeResult(const MethodResult &result);
    static MethodResult decodeResult(const QByteArray &bytes);

private:
    BinaryMessenger *m_messenger;
    QString m_name;
};

} // namespace zuno::platform
