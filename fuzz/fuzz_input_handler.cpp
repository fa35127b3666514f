// The host's input dispatch fed with viewer messages: InputHandler over a real
// messenger whose injector side decodes every call. What reaches the injector
// must be exactly what InputEvent reads from the message.

#include "FuzzSupport.h"

#include "Features/Remote/Data/InputEvent.h"
#include "Features/Remote/Data/InputHandler.h"
#include "Features/Remote/Data/Native/MacosInputInjector.h"
#include "platform/BinaryMessenger.h"
#include "platform/MethodChannel.h"

#include <QList>
#include <QVariantMap>

using namespace zuno;
using platform::MethodCall;
using platform::MethodResult;

namespace {

// Wires InputHandler to MacosInputInjector over one in-process messenger, with `injectorSide` as
// the far end of the injector's channel. Members are built in declaration order, so `messenger`
// must stay first: `injectorSide` and `injector` take its address, and `handler` takes `injector`.
struct Harness {
    platform::BinaryMessenger messenger;
    platform::MethodChannel injectorSide{&messenger, MacosInputInjector::channelName()};
    MacosInputInjector injector{&messenger};
    InputHandler handler{injector};
    QList<MethodCall> calls;

    Harness()
    {
        // Every call InputHandler sends through the injector arrives here; "checkAccessibility" is
        // answered with success true and not recorded, so `calls` holds only input calls, and
        // every other call is recorded and answered as not implemented.
        injectorSide.setMethodCallHandler([this](const MethodCall &call, platform::MethodReply reply) {
            if (call.method == QLatin1String("checkAccessibility")) {
                reply(MethodResult::success(true));
                return;
            }
            calls.append(call);
            reply(MethodResult::notImplemented());
        });
    }
};

// Built once in LLVMFuzzerInitialize and reused by every input; `calls` is cleared at the start of
// each run.
Harness *harness = nullptr;

void drain()
{
    // Calls and replies travel as queued invocations: three turns deliver both.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents();
}

// A missing key gives an invalid QVariant, which reads as 0.
double number(const QVariantMap &args, const char *key)
{
    return args.value(QLatin1String(key)).toDouble();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Qt is set up before the harness, because the harness's channel traffic goes through Qt's
    // posted events.
    fuzz::initQt();
    harness = new Harness;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > fuzz::kMaxInput)
        return 0;
    const QString text = fuzz::text(data, size);
    // Only this input's calls may be checked, and drain must run before they are read, or the
    // queued call would not have reached `calls` yet.
    harness->calls.clear();
    harness->handler.handleMessage(text);
    drain();

    QJsonParseError err;
    // The expected call is worked out independently: an event is read only from a JSON object
    // whose "type" is a string.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    const bool isObject = err.error == QJsonParseError::NoError && doc.isObject();
    std::optional<InputEvent> event;
    if (isObject && doc.object().value(QLatin1String("type")).isString())
        event = InputEvent::fromJson(doc.object());

    static const QStringList injected{QStringLiteral("mouseMove"), QStringLiteral("mouseDown"),
                                      QStringLiteral("mouseUp"),   QStringLiteral("scroll"),
                                      QStringLiteral("keyDown"),   QStringLiteral("keyUp")};
    // For example, {"type":"keyUp"} expects one "keyUp" call, while "mouseMoveRelative", an
    // unknown type or text that does not parse expects no call at all.
    const QString expected = event && event->type == QLatin1String("cursorVisibility") ? QStringLiteral("cursorVisibility")
                             : event && injected.contains(event->type)                  ? event->type
                                                                                         : QString();
    if (expected.isEmpty()) {
        FUZZ_CHECK(harness->calls.isEmpty());
        return 0;
    }
    // One message gives exactly one injector call.
    FUZZ_CHECK(harness->calls.size() == 1);
    const MethodCall &call = harness->calls.first();
    FUZZ_CHECK(call.method == expected);
    const QVariantMap args = call.arguments.toMap();
    const InputEvent &e = *event;
    if (expected == QLatin1String("mouseMove") || expected == QLatin1String("mouseDown")
        || expected == QLatin1String("mouseUp")) {
        FUZZ_CHECK(number(args, "x") == e.x && number(args, "y") == e.y);
        if (expected != QLatin1String("mouseMove"))
            FUZZ_CHECK(args.value(QStringLiteral("button")).toInt() == e.button);
    } else if (expected == QLatin1String("scroll")) {
        FUZZ_CHECK(number(args, "dx") == e.dx && number(args, "dy") == e.dy);
    } else if (expected == QLatin1String("keyDown") || expected == QLatin1String("keyUp")) {
        // A key holding a lone surrogate need not survive the channel unchanged, so only valid
        // UTF-16 keys are compared.
        if (e.key.isValidUtf16())
            FUZZ_CHECK(args.value(QStringLiteral("key")).toString() == e.key);
        const QVariant code = args.value(QStringLiteral("keyCode"));
        // An absent keyCode must arrive as an absent or null argument, not as 0.
        FUZZ_CHECK(e.keyCode ? code.toLongLong() == *e.keyCode : code.isNull());
        // The modifier flags are compared for "keyDown" only.
        if (expected == QLatin1String("keyDown"))
            FUZZ_CHECK(args.value(QStringLiteral("ctrl")).toBool() == e.ctrl
                       && args.value(QStringLiteral("alt")).toBool() == e.alt
                       && args.value(QStringLiteral("shift")).toBool() == e.shift);
    } else {
        // The only remaining expected method is "cursorVisibility".
        FUZZ_CHECK(args.value(QStringLiteral("visible")).toBool() == e.visible);
    }
    return 0;
}
