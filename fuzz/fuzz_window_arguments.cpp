// A detached window's argument text: ViewerWindowBridge's parser (all that the
// start-up's detection of a detached window does with the text), plus the
// session record as it comes back over the window channel.

#include "FuzzSupport.h"

#include "Features/Remote/Presentation/Windows/ViewerDetachedSession.h"
#include "Features/Remote/Presentation/Windows/ViewerWindowBridge.h"

using namespace zuno;

ZUNO_FUZZ_QT_ONLY()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > fuzz::kMaxInput)
        return 0;
    const QString text = fuzz::text(data, size);
    const auto session = ViewerWindowBridge::parseSessionFromArguments(text);
    if (session) {
        FUZZ_CHECK(!session->id.isEmpty() && !session->code.isEmpty() && !session->password.isEmpty());
        // The arguments a window is built with name the same session again.
        if (session->id.isValidUtf16() && session->code.isValidUtf16() && session->password.isValidUtf16()
            && session->resumeToken.isValidUtf16()) {
            const auto again = ViewerWindowBridge::parseSessionFromArguments(ViewerWindowBridge::buildWindowArguments(*session));
            FUZZ_CHECK(again && *again == *session);
        }
    }
    // The same bytes as the argument of "viewer.returnSession".
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (doc.isObject()) {
        if (const auto returned = ViewerDetachedSession::fromDynamic(doc.object())) {
            FUZZ_CHECK(!returned->id.isEmpty() && !returned->code.isEmpty() && !returned->password.isEmpty());
            const auto again = ViewerDetachedSession::fromDynamic(returned->toJson());
            FUZZ_CHECK(again && *again == *returned);
        }
    }
    return 0;
}
