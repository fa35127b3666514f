// Input events from text to injector call: the viewer's event texts, the host's
// dispatch over a real window messenger and method channel, the client's
// failure logging and accessibility check, and one pass through the real
// injector plugin so both ends agree on names and types.
#include "Features/Remote/Data/InputEventMapper.h"
#include "Features/Remote/Data/InputHandler.h"
#include "Features/Remote/Data/Native/MacosInputInjector.h"

#include "RecordingInjectorBackend.h"
#include "runner/injector/InputInjectorPlugin.h"

#include "platform/BinaryMessenger.h"
#include "platform/MethodChannel.h"

#include <QCborArray>
#include <QCborValue>
#include <QtTest>

#include <functional>
#include <limits>

using namespace zuno;
using namespace Qt::Literals::StringLiterals;
using platform::BinaryMessenger;
using platform::MethodCall;
using platform::MethodChannel;
using platform::MethodReply;
using platform::MethodResult;

namespace {

// Collects this test's log lines of the input modules.
QStringList *g_logLines = nullptr;

// Keeps only messages whose logging category starts with "zuno.remote.", and only while g_logLines
// is set. Every other message is dropped, not passed on to the previous handler.
void captureLog(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    if (g_logLines && context.category && QByteArray(context.category).startsWith("zuno.remote."))
        g_logLines->append(message);
}

// A receiver on the injector channel that writes down every call as
// "method {args as JSON}" and answers through `answer` (default: success).
class ChannelRecorder {
public:
    QStringList calls;
    // When set, this replaces the default reply. It must call `reply` for the sender to see a
    // result, or hold on to it to answer later.
    std::function<void(const MethodCall &, MethodReply)> answer;

    // Registers a handler on the injector's own channel name on the given messenger, so calls sent
    // by a MacosInputInjector on that messenger arrive here.
    explicit ChannelRecorder(BinaryMessenger *messenger) : m_channel(messenger, MacosInputInjector::channelName())
    {
        m_channel.setMethodCallHandler([this](const MethodCall &call, MethodReply reply) {
            QString line = call.method;
            // A call with no arguments is written as the bare method name. Arguments go through a
            // QJsonObject, which keeps its keys sorted, so the expected lines list keys
            // alphabetically (for example "button", "x", "y").
            if (call.arguments.isValid() && !call.arguments.isNull())
                line += u' '
                    + QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(call.arguments.toMap()))
                                            .toJson(QJsonDocument::Compact));
            calls.append(line);
            // By default checkAccessibility answers true and every other method succeeds with no
            // value.
            if (answer)
                answer(call, reply);
            else
                reply(call.method == u"checkAccessibility" ? MethodResult::success(true) : MethodResult::success());
        });
    }

    // Drops the accessibility calls, because the first input event also starts an accessibility
    // check; only the input calls are compared.
    QStringList inputCalls() const
    {
        QStringList out;
        for (const QString &c : calls) {
            if (!c.startsWith(u"checkAccessibility") && !c.startsWith(u"requestAccessibility"))
                out.append(c);
        }
        return out;
    }

private:
    MethodChannel m_channel;
};

// Lets queued deliveries and their replies run.
void settle()
{
    // Ten passes of the event loop let a delivery, its reply and the reply's handling run without
    // any wait on time.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class TestInputEvents : public QObject {
    Q_OBJECT

    QStringList m_log;
    QtMessageHandler m_previousHandler = nullptr;

private slots:
    void init()
    {
        m_log.clear();
        g_logLines = &m_log;
        // Keeps the previous handler so cleanup() can put it back; each test function installs the
        // capture anew.
        m_previousHandler = qInstallMessageHandler(captureLog);
    }

    void cleanup()
    {
        qInstallMessageHandler(m_previousHandler);
        g_logLines = nullptr;
    }

    // The expected texts fix both the key order and the number formatting: whole values are
    // written as 1 or 0, and fractions as written, such as -0.125.
    void mapperTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        using M = InputEventMapper;

        QTest::newRow("mouseMove") << M::mouseMove(0.5, 0.25) << u"{\"type\":\"mouseMove\",\"x\":0.5,\"y\":0.25}"_s;
        QTest::newRow("mouseMoveRelative")
            << M::mouseMoveRelative(-0.125, 1) << u"{\"type\":\"mouseMoveRelative\",\"dx\":-0.125,\"dy\":1}"_s;
        QTest::newRow("scroll") << M::scroll(0, 1.5) << u"{\"type\":\"scroll\",\"dx\":0,\"dy\":1.5}"_s;
        QTest::newRow("mouseDown") << M::mouseDown(2, 0.1, 0.9)
                                   << u"{\"type\":\"mouseDown\",\"x\":0.1,\"y\":0.9,\"button\":2}"_s;
        QTest::newRow("mouseUp") << M::mouseUp(0, 1, 0) << u"{\"type\":\"mouseUp\",\"x\":1,\"y\":0,\"button\":0}"_s;
        QTest::newRow("keyDown defaults")
            << M::keyDown(u"A"_s)
            << u"{\"type\":\"keyDown\",\"key\":\"A\",\"keyCode\":null,\"ctrl\":false,\"alt\":false,\"shift\":false}"_s;
        QTest::newRow("keyDown with options")
            << M::keyDown(u"C"_s, 99, true, false, true)
            << u"{\"type\":\"keyDown\",\"key\":\"C\",\"keyCode\":99,\"ctrl\":true,\"alt\":false,\"shift\":true}"_s;
        // 0x100070028 is 4294967296 + 458792 = 4295426088, and it has to appear as a plain
        // integer, not in exponent form.
        QTest::newRow("keyUp, large identifier")
            << M::keyUp(u"Enter"_s, Q_INT64_C(0x100070028), false, true)
            << u"{\"type\":\"keyUp\",\"key\":\"Enter\",\"keyCode\":4295426088,\"ctrl\":false,\"alt\":true,\"shift\":false}"_s;
        QTest::newRow("key text escaped")
            << M::keyDown(u"\"\\"_s)
            << u"{\"type\":\"keyDown\",\"key\":\"\\\"\\\\\",\"keyCode\":null,\"ctrl\":false,\"alt\":false,\"shift\":false}"_s;
        // NaN and negative infinity cannot be written in JSON, so both become 0.
        QTest::newRow("not finite written as 0")
            << M::scroll(std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity())
            << u"{\"type\":\"scroll\",\"dx\":0,\"dy\":0}"_s;
        QTest::newRow("cursorVisibility") << M::cursorVisibility(false)
                                          << u"{\"type\":\"cursorVisibility\",\"visible\":false}"_s;
    }

    // Also parses the text back, so every expected string must be a valid JSON object and not only
    // match character for character.
    void mapperTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
        QJsonParseError error;
        QVERIFY(QJsonDocument::fromJson(text.toUtf8(), &error).isObject());
    }

    void dispatch_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("logsError");

        // Rows with no fourth argument expect no error log line.
        const auto row = [](const char *name, const QString &message, const QStringList &calls, bool error = false) {
            QTest::newRow(name) << message << calls << error;
        };
        row("bare mouseDown is a left press at the corner", u"{\"type\":\"mouseDown\"}"_s,
            {u"mouseDown {\"button\":0,\"x\":0,\"y\":0}"_s});
        row("mouseMove", u"{\"type\":\"mouseMove\",\"x\":0.5,\"y\":0.25}"_s, {u"mouseMove {\"x\":0.5,\"y\":0.25}"_s});
        row("mouseUp", u"{\"type\":\"mouseUp\",\"x\":1,\"y\":0,\"button\":2}"_s,
            {u"mouseUp {\"button\":2,\"x\":1,\"y\":0}"_s});
        // A fractional button is cut down to its integer part: 2.7 becomes 2.
        row("button truncated", u"{\"type\":\"mouseDown\",\"button\":2.7}"_s,
            {u"mouseDown {\"button\":2,\"x\":0,\"y\":0}"_s});
        row("scroll", u"{\"type\":\"scroll\",\"dx\":-1,\"dy\":0.5}"_s, {u"scroll {\"dx\":-1,\"dy\":0.5}"_s});
        row("keyDown without modifiers", u"{\"type\":\"keyDown\",\"key\":\"a\"}"_s,
            {u"keyDown {\"alt\":false,\"ctrl\":false,\"key\":\"a\",\"keyCode\":null,\"shift\":false}"_s});
        row("keyDown with modifiers", u"{\"type\":\"keyDown\",\"key\":\"C\",\"keyCode\":99,\"ctrl\":true,\"shift\":true}"_s,
            {u"keyDown {\"alt\":false,\"ctrl\":true,\"key\":\"C\",\"keyCode\":99,\"shift\":true}"_s});
        // keyUp passes only key and keyCode, so even an invalid "ctrl" value is ignored here
        // instead of being logged.
        row("keyUp drops modifiers", u"{\"type\":\"keyUp\",\"key\":\"Enter\",\"keyCode\":4295426088,\"ctrl\":\"x\"}"_s,
            {u"keyUp {\"key\":\"Enter\",\"keyCode\":4295426088}"_s});
        row("cursorVisibility", u"{\"type\":\"cursorVisibility\",\"visible\":false}"_s,
            {u"cursorVisibility {\"visible\":false}"_s});
        row("cursorVisibility defaults to shown", u"{\"type\":\"cursorVisibility\"}"_s,
            {u"cursorVisibility {\"visible\":true}"_s});
        row("mouseMoveRelative has no effect", u"{\"type\":\"mouseMoveRelative\",\"dx\":0.1,\"dy\":0.1}"_s, {});
        row("unknown type has no effect", u"{\"type\":\"session-unknown\"}"_s, {});
        // A message without "type" is neither dispatched nor logged, unlike the malformed rows
        // below, which each log one error.
        row("no type is dropped silently", u"{\"x\":0.5,\"y\":0.5}"_s, {});

        row("position as text", u"{\"type\":\"mouseMove\",\"x\":\"0.5\",\"y\":0.5}"_s, {}, true);
        row("not JSON", u"{\"type\":"_s, {}, true);
        row("JSON but no object", u"[1,2]"_s, {}, true);
        row("type not a text", u"{\"type\":5}"_s, {}, true);
        row("key not a text", u"{\"type\":\"keyDown\",\"key\":5}"_s, {}, true);
        row("keyCode as text", u"{\"type\":\"keyDown\",\"key\":\"a\",\"keyCode\":\"99\"}"_s, {}, true);
        row("keyCode not integral", u"{\"type\":\"keyDown\",\"key\":\"a\",\"keyCode\":9.5}"_s, {}, true);
        row("modifier not a Boolean", u"{\"type\":\"keyDown\",\"key\":\"a\",\"ctrl\":\"yes\"}"_s, {}, true);
        // Position fields are checked even for key events, which do not use them.
        row("position checked for every type", u"{\"type\":\"keyDown\",\"key\":\"a\",\"x\":\"bad\"}"_s, {}, true);
        row("visible not a Boolean", u"{\"type\":\"cursorVisibility\",\"visible\":0}"_s, {}, true);
    }

    // Each row gets a new messenger, recorder, injector and handler, so calls from earlier rows
    // cannot leak in.
    void dispatch()
    {
        QFETCH(QString, message);
        QFETCH(QStringList, calls);
        QFETCH(bool, logsError);

        BinaryMessenger messenger;
        ChannelRecorder injectorSide(&messenger);
        MacosInputInjector injector(&messenger);
        InputHandler handler(injector);

        handler.handleMessage(message);
        settle();
        QCOMPARE(injectorSide.inputCalls(), calls);

        // Only "[InputHandler] " lines count as dispatch errors; the injector's "[MacInput]"
        // accessibility lines are left out.
        QStringList errors;
        for (const QString &line : std::as_const(m_log)) {
            if (line.startsWith(u"[InputHandler] "))
                errors.append(line);
        }
        if (logsError) {
            QCOMPARE(errors.size(), 1);
            QVERIFY(errors[0].startsWith(u"[InputHandler] Error: "));
            // The error line may say what is wrong but must not repeat the message's values, which
            // are checked here by the "bad" and "yes" from two rows.
            QVERIFY2(!errors[0].contains(u"bad") && !errors[0].contains(u"yes"), "the log shows the message's values");
        } else {
            QCOMPARE(errors, QStringList());
        }
    }

    void injectorFailuresAreLoggedAndLaterCallsGoOn()
    {
        BinaryMessenger messenger;
        MacosInputInjector injector(&messenger);

        // With no handler on the channel, the call's failure is logged as "not implemented by the
        // receiver".
        injector.mouseMove(0.5, 0.5); // nobody serves the channel yet
        settle();
        QCOMPARE(m_log, QStringList{u"[MacInput] mouseMove error: not implemented by the receiver"_s});

        m_log.clear();
        // A recorder attached later is used by the same injector, since both sit on the one
        // messenger.
        ChannelRecorder injectorSide(&messenger);
        injectorSide.answer = [](const MethodCall &call, MethodReply reply) {
            if (call.method == u"keyDown")
                reply(MethodResult::error(u"INVALID_ARGS"_s, u"Arguments missing"_s));
            else
                reply(MethodResult::success());
        };
        // keyDown is refused, but the mouseUp sent after it still goes out and is answered; only
        // the refused call is logged.
        injector.keyDown(u"a"_s, false, false, std::nullopt, false);
        injector.mouseUp(0, 0.5, 0.5);
        settle();
        QCOMPARE(m_log, QStringList{u"[MacInput] keyDown error: INVALID_ARGS: Arguments missing"_s});
        QCOMPARE(injectorSide.calls.size(), 2);
        QVERIFY(injectorSide.calls[1].startsWith(u"mouseUp "));
    }

    void accessibility_data()
    {
        // The request answer uses the same words; "-" marks rows where no request is expected.
        QTest::addColumn<QString>("checkAnswer"); // "true", "false", "error", "none" (no receiver)
        QTest::addColumn<QString>("requestAnswer");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<bool>("completed");

        QTest::newRow("granted") << u"true"_s << u"-"_s << QStringList{u"checkAccessibility"_s}
                                 << QStringList{u"[MacInput] Accessibility granted"_s} << true;
        QTest::newRow("not granted, request made")
            << u"false"_s << u"false"_s << QStringList{u"checkAccessibility"_s, u"requestAccessibility"_s}
            << QStringList{u"[MacInput] Accessibility not granted \u2014 requesting..."_s} << true;
        QTest::newRow("check fails") << u"error"_s << u"-"_s << QStringList{u"checkAccessibility"_s}
                                     << QStringList{u"[MacInput] Accessibility check failed: DENIED: no"_s} << false;
        QTest::newRow("request fails")
            << u"false"_s << u"error"_s << QStringList{u"checkAccessibility"_s, u"requestAccessibility"_s}
            << QStringList{u"[MacInput] Accessibility not granted \u2014 requesting..."_s,
                           u"[MacInput] Accessibility check failed: DENIED: no"_s}
            << false;
        QTest::newRow("no receiver") << u"none"_s << u"-"_s << QStringList{}
                                     << QStringList{u"[MacInput] Accessibility check failed: not implemented by the receiver"_s}
                                     << false;
    }

    void accessibility()
    {
        QFETCH(QString, checkAnswer);
        QFETCH(QString, requestAnswer);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, log);
        QFETCH(bool, completed);

        BinaryMessenger messenger;
        std::unique_ptr<ChannelRecorder> injectorSide;
        if (checkAnswer != u"none") {
            injectorSide = std::make_unique<ChannelRecorder>(&messenger);
            // Captures the fetched answers by reference; they stay alive until the end of this
            // function.
            injectorSide->answer = [&](const MethodCall &call, MethodReply reply) {
                const QString &a = call.method == u"checkAccessibility" ? checkAnswer : requestAnswer;
                if (a == u"error")
                    reply(MethodResult::error(u"DENIED"_s, u"no"_s));
                else
                    reply(MethodResult::success(a == u"true"));
            };
        }
        MacosInputInjector injector(&messenger);
        // The signal's first argument reports whether the check completed; a failed check or a
        // failed request reports false.
        QSignalSpy finished(&injector, &MacosInputInjector::accessibilityCheckFinished);

        injector.ensureAccessibility();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].toBool(), completed);
        QCOMPARE(injector.accessibilityCheckCompleted(), completed);
        QCOMPARE(m_log, log);
        if (injectorSide)
            QCOMPARE(injectorSide->calls, calls);

        // A completed check is not repeated; a failed one may be.
        injector.ensureAccessibility();
        settle();
        // After a completed check the second call sends nothing, so the count stays at 1. After a
        // failure the check runs again and emits a second time.
        QCOMPARE(finished.size(), completed ? 1 : 2);
    }

    void firstEventStartsTheCheckOnceAndHoldsNothingBack()
    {
        BinaryMessenger messenger;
        ChannelRecorder injectorSide(&messenger);
        MethodReply pendingCheck;
        injectorSide.answer = [&](const MethodCall &call, MethodReply reply) {
            if (call.method == u"checkAccessibility")
                pendingCheck = reply; // answered later
            else
                reply(MethodResult::success());
        };
        MacosInputInjector injector(&messenger);
        InputHandler handler(injector);

        handler.handleMessage(InputEventMapper::mouseMove(0.1, 0.1));
        handler.handleMessage(InputEventMapper::keyDown(u"a"_s));
        settle();
        QVERIFY(pendingCheck);
        QCOMPARE(injectorSide.calls.size(), 3); // the check, then both events while it waits
        QVERIFY(injectorSide.calls[0].startsWith(u"checkAccessibility"));

        pendingCheck(MethodResult::success(true));
        // The check completes only after the held reply is answered with true.
        QTRY_VERIFY(injector.accessibilityCheckCompleted());
        handler.handleMessage(InputEventMapper::mouseMove(0.2, 0.2));
        handler.handleMessage(InputEventMapper::mouseMove(0.3, 0.3));
        settle();
        // Two more calls come from the new events and none from a second check, so the total is 3
        // + 2 = 5.
        QCOMPARE(injectorSide.calls.size(), 5);
        QCOMPARE(injectorSide.calls.filter(u"checkAccessibility"_s).size(), 1);
    }

    void eventsReachTheRealInjectorPlugin()
    {
        using namespace zuno::runner;
        QStringList posted; // outlives the plugin, which records its last releases
        BinaryMessenger messenger;
        // The plugin runs on a recording backend whose screen spans 0,0 to 1440,900, and it writes
        // each posted action into `posted`.
        InputInjectorPlugin::registerWith(&messenger,
                                          std::make_unique<RecordingBackend>(&posted, QRectF(0, 0, 1440, 900)));
        MacosInputInjector injector(&messenger);
        InputHandler handler(injector);
        using M = InputEventMapper;

        // Without a target rectangle the position is scaled to the screen: 0.5 × 1440 = 720 and
        // 0.5 × 900 = 450.
        handler.handleMessage(M::mouseMove(0.5, 0.5));
        // Inside the target rectangle the same point maps to 100 + 0.5 × 400 = 300 and 200 + 0.5 ×
        // 300 = 350, as the two right-button lines show.
        injector.setTargetRect(QRect(100, 200, 400, 300));
        handler.handleMessage(M::mouseDown(2, 0.5, 0.5));
        handler.handleMessage(M::mouseUp(2, 0.5, 0.5));
        injector.clearTargetRect();
        handler.handleMessage(M::keyDown(u"Enter"_s, std::nullopt, true, true));
        handler.handleMessage(M::keyUp(u"Enter"_s, std::nullopt, true));
        handler.handleMessage(M::keyDown(u"ab"_s, Q_INT64_C(0x100070029)));
        // Each scroll step reaches the backend tripled in size, so 1 and -1 are posted as 3 and
        // -3.
        handler.handleMessage(M::scroll(1, -1));
        handler.handleMessage(M::cursorVisibility(false));
        injector.releaseAll();
        settle();

        QCOMPARE(posted, (QStringList{
                             u"move 720,450"_s,
                             u"right down 300,350"_s,
                             u"right up 300,350"_s,
                             u"key 36 down flags=0xc0000"_s,
                             u"key 36 up"_s,
                             u"key 53 down"_s,
                             u"scroll 3 -3"_s,
                             u"cursor hidden"_s,
                             u"release all"_s,
                         }));
        // The plugin answers the accessibility check that the first event starts; the granted line
        // is the only log line, so no call failed.
        QCOMPARE(m_log, QStringList{u"[MacInput] Accessibility granted"_s});
    }

    // Replies from the other engine are outside input: a reply whose tag is not
    // an integer is malformed, also a double far outside the 64-bit range
    // (found by fuzzing: converting it was undefined behaviour).
    void replyTags_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("kind");
        // Encodes an array as CBOR, the form in which a reply arrives: a tag first, then its
        // values.
        const auto cbor = [](const QCborArray &a) { return QCborValue(a).toCbor(); };
        QTest::newRow("success") << cbor({0, true}) << int(MethodResult::Kind::Success);
        QTest::newRow("error") << cbor({1, u"E"_s, u"m"_s, nullptr}) << int(MethodResult::Kind::Error);
        QTest::newRow("huge double tag") << cbor({-1.8e294, nullptr}) << int(MethodResult::Kind::Error);
        // A double tag is malformed even when its value is zero, because only an integer tag
        // counts.
        QTest::newRow("double zero tag") << cbor({0.0, true}) << int(MethodResult::Kind::Error);
        QTest::newRow("text tag") << cbor({u"0"_s, true}) << int(MethodResult::Kind::Error);
        QTest::newRow("not CBOR") << QByteArray("\xff\x00") << int(MethodResult::Kind::Error);
        // An empty reply means nobody handled the call, the same case that is logged as "not
        // implemented by the receiver" above.
        QTest::newRow("empty") << QByteArray() << int(MethodResult::Kind::NotImplemented);
    }
    void replyTags()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, kind);
        const MethodResult r = MethodChannel::decodeResult(reply);
        QCOMPARE(int(r.kind), kind);
        if (r.isError())
            QCOMPARE(r.errorCode, QByteArray(QTest::currentDataTag()) == "error" ? u"E"_s : u"DECODE_ERROR"_s);
    }
};

QTEST_GUILESS_MAIN(TestInputEvents)
#include "tst_input_events.moc"
