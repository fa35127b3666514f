/*
 * Test helpers for remote sessions. RemoteTestApp builds a host-side AppContext on a given service
 * URL, runs MainEntry::setupDependencies, records toasts and confirmation requests, and sends
 * input-injector method calls to an InjectorRecorder on its messenger. ScriptedViewer builds its
 * own AppContext and signaling channel and joins a session as "viewer". On each offer it builds a
 * new loopback PeerConnection, answers, and trades ICE candidates over signaling, queueing host
 * candidates that arrive before the remote description is set. Tests drive it with
 * requestConnection, the wait helpers, and sendOn or receivedObjects on the data channels named by
 * DataChannelMessages::hostChannelOrder().
 */
#pragma once

// Helpers of the remote-session tests: a window instance with a recording input
// injector, and a scripted viewer that talks to a host through the real
// development service and a real loopback WebRTC connection.

#include "Core/AppContext.h"
#include "Core/Network/ApiBaseConfig.h"
#include "Features/Remote/Data/DataChannelMessages.h"
#include "Features/Remote/Data/Native/MacosInputInjector.h"
#include "Features/Remote/Data/RemoteSignalingChannel.h"
#include "Features/Remote/Data/SignalingIceCandidate.h"
#include "Features/Remote/Data/SignalingMessageReader.h"
#include "Shared/Widgets/ZunoToast.h"
#include "TestSupport.h"
#include "main/MainEntry.h"
#include "platform/BinaryMessenger.h"
#include "platform/MethodChannel.h"
#include "platform/PreferencesStore.h"
#include "webrtc/PeerConnection.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace zuno::test {

// Every PeerConnection the viewer creates gets these options, which list only the loopback address
// under localAddresses.
inline QVariantMap loopbackPeerOptions()
{
    return {{QStringLiteral("localAddresses"), QStringList{QStringLiteral("127.0.0.1")}}};
}

// The runner's side of the input-injector channel: records "method {args}".
class InjectorRecorder {
public:
    // One entry per call, in arrival order: the method name, then a space and the arguments as
    // compact JSON when there are any. For example, a call m with arguments {x: 1} is stored as m
    // {"x":1}.
    QStringList calls;

    explicit InjectorRecorder(platform::BinaryMessenger *messenger)
        : m_channel(messenger, MacosInputInjector::channelName())
    {
        // Every call gets a reply, so the caller is never left waiting. checkAccessibility is
        // answered with true and all other methods with an empty success.
        m_channel.setMethodCallHandler([this](const platform::MethodCall &call, platform::MethodReply reply) {
            QString line = call.method;
            // Invalid or null arguments leave the method name alone. Arguments that are not a map
            // turn into an empty map through toMap and are stored as " {}".
            if (call.arguments.isValid() && !call.arguments.isNull())
                line += QLatin1Char(' ')
                        + QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(call.arguments.toMap()))
                                                .toJson(QJsonDocument::Compact));
            calls.append(line);
            reply(call.method == QLatin1String("checkAccessibility") ? platform::MethodResult::success(true)
                                                                      : platform::MethodResult::success());
        });
    }
    // Matches the exact name or the name followed by a space, so asking for "move" does not pick
    // up "moveTo {...}".
    QStringList withPrefix(const QString &method) const
    {
        QStringList out;
        for (const QString &c : calls)
            if (c == method || c.startsWith(method + QLatin1Char(' ')))
                out << c;
        return out;
    }

private:
    platform::MethodChannel m_channel;
};

// A window instance on the given service, with a messenger whose injector side records.
struct RemoteTestApp {
    QTemporaryDir dir;
    platform::BinaryMessenger messenger;
    // Declared after messenger, so the recorder's channel is registered on a messenger that is
    // already built.
    std::unique_ptr<InjectorRecorder> injector = std::make_unique<InjectorRecorder>(&messenger);
    std::shared_ptr<MemorySecureStore> secure = std::make_shared<MemorySecureStore>();
    std::unique_ptr<AppContext> context;
    // The type is the integer value of ToastType; toast() builds the same string.
    QStringList toasts; // "type|message"
    QList<int> confirmIds;
    QStringList confirmTitles;

    // preferencesPath, secureStore and messenger must be set before AppContext is built. The base
    // URL override is written before setupDependencies runs.
    explicit RemoteTestApp(const QString &baseUrl)
    {
        AppEnvironment env;
        env.preferencesPath = dir.filePath(QStringLiteral("prefs.ini"));
        env.secureStore = secure;
        env.messenger = &messenger;
        context = std::make_unique<AppContext>(env);
        QString error;
        // If preferences fail to initialise, qFatal aborts the whole test run instead of
        // continuing on a half-built context.
        if (!context->apiBaseConfig().init(&error))
            qFatal("preferences: %s", qPrintable(error));
        context->preferences().setString(ApiBaseConfig::kOverrideKey, baseUrl);
        MainEntry::setupDependencies(*context);
        // context is the receiver, so both recording connections end when context is destroyed.
        QObject::connect(&context->toast(), &ZunoToast::toastShown, context.get(),
                         [this](const QString &message, ToastType type) {
                             toasts << QString::number(int(type)) + QLatin1Char('|') + message;
                         });
        QObject::connect(&context->toast(), &ZunoToast::confirmRequested, context.get(),
                         [this](int id, const QString &title) {
                             confirmIds << id;
                             confirmTitles << title;
                         });
    }
    static QString toast(ToastType type, const QString &message)
    {
        return QString::number(int(type)) + QLatin1Char('|') + message;
    }
    // Exact match on type and full message; a partial message never counts.
    bool hasToast(ToastType type, const QString &message) const { return toasts.contains(toast(type, message)); }
};

// The viewer side, scripted: its own window instance, signaling channel and peer
// connection. It answers offers, exchanges candidates and records every message.
class ScriptedViewer : public QObject {
public:
    QTemporaryDir dir;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<RemoteSignalingChannel> signaling;
    std::unique_ptr<webrtc::PeerConnection> pc;
    // Every signaling message received, in arrival order, including offers and ICE; ofType and
    // waitForCount read from here.
    QList<QJsonObject> signals_;
    // QPointer entries turn null once the channel object is destroyed. waitChannelsOpen and
    // sendText treat a null entry as missing.
    QHash<QString, QPointer<webrtc::DataChannel>> channels;
    QHash<QString, QStringList> received; // label -> texts
    QList<webrtc::MediaStreamTrackPtr> tracks;
    int offersAnswered = 0;
    bool duplicateCandidates = false; // send each candidate twice
    bool holdAnswer = false;          // send candidates first, the answer on releaseAnswer()
    QString heldAnswer;
    // Set only after setRemoteDescription succeeded on the current pc. Until then host candidates
    // wait in pendingHostIce.
    bool remoteSet = false;
    QList<webrtc::IceCandidate> pendingHostIce;

    explicit ScriptedViewer(const QString &baseUrl)
    {
        AppEnvironment env;
        env.preferencesPath = dir.filePath(QStringLiteral("prefs.ini"));
        env.secureStore = std::make_shared<MemorySecureStore>();
        context = std::make_unique<AppContext>(env);
        // Unlike RemoteTestApp, a failed init is ignored here.
        context->apiBaseConfig().init();
        context->preferences().setString(ApiBaseConfig::kOverrideKey, baseUrl);
        signaling = std::make_unique<RemoteSignalingChannel>(*context);
    }
    ~ScriptedViewer() override
    {
        if (pc)
            pc->close();
    }

    bool connect(const QString &sessionId)
    {
        // The outer optional records that the callback ran and the inner one holds any error. A
        // callback with nullopt means success, while "x" means failure.
        std::optional<std::optional<QString>> done;
        signaling->connect(
            sessionId, QStringLiteral("viewer"), [this](const QJsonObject &m) { onSignal(m); }, {},
            [&done](const std::optional<QString> &e) { done = e; });
        // Returns false on a 20 s timeout as well as on an error reported by the callback.
        return QTest::qWaitFor([&] { return done.has_value(); }, 20000) && !done->has_value();
    }

    void send(const QJsonObject &message) { signaling->send(message); }

    void requestConnection(bool silent = false, const QString &resumeToken = {})
    {
        // The code is a fixed string; silentReconnect and resumeToken are added only when asked
        // for.
        QJsonObject m{{QStringLiteral("type"), QStringLiteral("connect-request")}, {QStringLiteral("code"), QStringLiteral("1234567")}};
        if (silent)
            m.insert(QStringLiteral("silentReconnect"), true);
        if (!resumeToken.isEmpty())
            m.insert(QStringLiteral("resumeToken"), resumeToken);
        send(m);
    }

    QList<QJsonObject> ofType(const QString &type) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &m : signals_)
            if (SignalingMessageReader::type(m) == type)
                out << m;
        return out;
    }
    bool waitForCount(const QString &type, int count, int timeoutMs = 20000)
    {
        return QTest::qWaitFor([&] { return ofType(type).size() >= count; }, timeoutMs);
    }
    // Taken from the latest connect-decision. It is empty if there is none or if that message
    // carries no token.
    QString lastResumeToken() const
    {
        const auto decisions = ofType(QStringLiteral("connect-decision"));
        return decisions.isEmpty() ? QString()
                                   : SignalingMessageReader::resumeToken(decisions.last()).value_or(QString());
    }

    // Drops the peer connection (as a viewer does before reconnecting).
    void dropPeer()
    {
        // The peer is closed before it is freed, so its transports end before the object goes.
        if (pc) {
            pc->close();
            pc.reset();
        }
        channels.clear();
        tracks.clear();
        // Clearing this makes candidates for the next peer wait until its remote description is
        // set.
        remoteSet = false;
        pendingHostIce.clear();
    }

    bool connected() const
    {
        if (!pc)
            return false;
        const auto s = pc->iceConnectionState();
        // Checking and Disconnected both count as not connected; only Connected or Completed
        // count.
        return s == webrtc::IceConnectionState::Connected || s == webrtc::IceConnectionState::Completed;
    }
    bool waitConnected(int timeoutMs = 20000) { return QTest::qWaitFor([&] { return connected(); }, timeoutMs); }
    bool waitChannelsOpen(int timeoutMs = 20000)
    {
        return QTest::qWaitFor(
            [&] {
                // Every label in the host's order must be present and open. value() on a missing
                // label gives null, which fails the check.
                for (const QString &label : DataChannelMessages::hostChannelOrder()) {
                    const auto c = channels.value(label);
                    if (!c || c->readyState() != webrtc::DataChannel::ReadyState::Open)
                        return false;
                }
                return true;
            },
            timeoutMs);
    }
    bool sendOn(const QString &label, const QJsonObject &message) { return sendText(label, DataChannelMessages::encode(message)); }
    bool sendText(const QString &label, const QString &text)
    {
        const auto c = channels.value(label);
        // false when the label is unknown, the channel is gone, or send itself fails.
        return c && c->send(text);
    }
    QList<QJsonObject> receivedObjects(const QString &label) const
    {
        QList<QJsonObject> out;
        // Texts that do not decode to a JSON object are skipped silently.
        for (const QString &t : received.value(label))
            if (const auto o = DataChannelMessages::decodeObject(t))
                out << *o;
        return out;
    }

    void releaseAnswer()
    {
        // Sends nothing if no answer is held. Clearing afterwards makes a second call do nothing.
        if (!heldAnswer.isEmpty())
            send({{QStringLiteral("type"), QStringLiteral("answer")}, {QStringLiteral("sdp"), heldAnswer}});
        heldAnswer.clear();
    }

private:
    void onSignal(const QJsonObject &m)
    {
        signals_ << m;
        const QString type = SignalingMessageReader::type(m);
        // An offer without an sdp is recorded but not answered.
        if (type == QLatin1String("offer")) {
            if (const auto sdp = SignalingMessageReader::sdp(m))
                answer(*sdp);
        } else if (type == QLatin1String("ice") && SignalingMessageReader::viewerAcceptsIce(m)) {
            if (const auto c = SignalingMessageReader::iceCandidate(m)) {
                const webrtc::IceCandidate ice{c->candidate(), c->sdpMid().value_or(QString()), c->sdpMLineIndex()};
                if (pc && remoteSet)
                    pc->addIceCandidate(ice);
                else
                    pendingHostIce << ice;
            }
        }
    }

    void answer(const QString &sdp)
    {
        // Each offer starts a fresh peer. Old channels, tracks and host candidates queued before
        // this offer are discarded.
        dropPeer();
        pc = std::make_unique<webrtc::PeerConnection>(loopbackPeerOptions());
        webrtc::PeerConnection *p = pc.get();
        QObject::connect(p, &webrtc::PeerConnection::dataChannel, this, [this](webrtc::DataChannel *dc) {
            const QString label = dc->label();
            channels.insert(label, dc);
            QObject::connect(dc, &webrtc::DataChannel::messageReceived, this,
                             [this, label](const QString &text) { received[label] << text; });
        });
        QObject::connect(p, &webrtc::PeerConnection::track, this,
                         [this](const webrtc::TrackEvent &e) { tracks << e.track; });
        QObject::connect(p, &webrtc::PeerConnection::iceCandidate, this, [this](const webrtc::IceCandidate &c) {
            // An empty candidate string is never forwarded to the host.
            if (c.candidate.isEmpty())
                return;
            const SignalingIceCandidate candidate(
                c.candidate, c.sdpMid.isEmpty() ? std::nullopt : std::optional<QString>(c.sdpMid), c.sdpMLineIndex);
            send(candidate.toIceMessage(false));
            // With duplicateCandidates set, the host receives every candidate twice in a row.
            if (duplicateCandidates)
                send(candidate.toIceMessage(false));
        });
        // Each step checks that pc is still p, so callbacks from a peer replaced by a later offer
        // do nothing.
        p->setRemoteDescription({QStringLiteral("offer"), sdp}, [this, p](const QString &error) {
            if (!error.isEmpty() || pc.get() != p)
                return;
            remoteSet = true;
            // std::exchange empties the queue first, so each candidate queued for this peer is
            // applied exactly once.
            for (const auto &c : std::exchange(pendingHostIce, {}))
                p->addIceCandidate(c);
            p->createAnswer([this, p](const webrtc::SessionDescription &answer, const QString &e2) {
                if (!e2.isEmpty() || pc.get() != p)
                    return;
                p->setLocalDescription(answer, [this, p, answer](const QString &e3) {
                    if (!e3.isEmpty() || pc.get() != p)
                        return;
                    // Counts answers whose local description was set, including a held answer that
                    // has not been sent yet.
                    ++offersAnswered;
                    if (holdAnswer)
                        heldAnswer = answer.sdp;
                    else
                        send({{QStringLiteral("type"), QStringLiteral("answer")}, {QStringLiteral("sdp"), answer.sdp}});
                });
            });
        });
    }
};

} // namespace zuno::test
