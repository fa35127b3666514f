// Method-channel messages between engines and windows (CBOR): calls and
// results as MethodChannel decodes them, and the window channel's
// "viewer.returnSession" argument as the main window reads it.

#include "FuzzSupport.h"

#include "Features/Remote/Presentation/Windows/ViewerDetachedSession.h"
#include "platform/MethodChannel.h"

using namespace zuno;
using platform::MethodChannel;

ZUNO_FUZZ_QT_ONLY()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > fuzz::kMaxInput)
        return 0;
    const QByteArray bytes = fuzz::bytes(data, size);
    bool ok = false;
    const platform::MethodCall call = MethodChannel::decodeCall(bytes, &ok);
    if (ok) {
        if (const auto session = ViewerDetachedSession::fromDynamic(QJsonValue::fromVariant(call.arguments)))
            FUZZ_CHECK(!session->id.isEmpty() && !session->code.isEmpty() && !session->password.isEmpty());
        // What was read can be sent on again.
        bool again = false;
        const platform::MethodCall back = MethodChannel::decodeCall(MethodChannel::encodeCall(call), &again);
        FUZZ_CHECK(again && back.method == call.method);
    } else {
        FUZZ_CHECK(call.method.isEmpty());
    }
    const platform::MethodResult result = MethodChannel::decodeResult(bytes);
    if (bytes.isEmpty())
        FUZZ_CHECK(result.kind == platform::MethodResult::Kind::NotImplemented);
    const platform::MethodResult back = MethodChannel::decodeResult(MethodChannel::encodeResult(result));
    FUZZ_CHECK(back.kind == result.kind);
    if (result.isError())
        FUZZ_CHECK(back.errorCode == result.errorCode && back.errorMessage == result.errorMessage);
    return 0;
}
