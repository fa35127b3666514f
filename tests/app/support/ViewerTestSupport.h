#pragma once

// Helpers of the viewer tests: window instances wired to the development
// service, a desktop platform that tests steer, and a scripted host built on
// the WebRTC layer (session, signaling, offer, the four data channels).

#include "TestSupport.h"

#include "Core/Network/ApiBaseConfig.h"
#include "Features/Remote/Data/RemoteSignalingChannel.h"
#include "Features/Remote/Data/RemoteSignalingService.h"
#include "Features/Remote/Data/SignalingIceCandidate.h"
#include "Features/Remote/Data/SignalingMessageReader.h"
#include "Features/Remote/Presentation/Viewer/ViewerDesktopPlatform.h"
#include "Features/Remote/Presentation/Viewer/ViewerSessionPlatform.h"
#include "Shared/Widgets/ZunoToast.h"
#include "main/MainEntry.h"
#include "webrtc/MediaDevices.h"
#include "webrtc/PeerConnection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zuno::test {

// A window instance whose registry talks to `baseUrl`, with its toasts recorded.
struct ViewerTestApp : TestApp {
    QList<std::pair<QString, ToastType>> toasts;
    QList<int> confirmIds;
    QStringList confirmTitles;

    explicit ViewerTestApp(const QString &baseUrl)
        : TestApp(baseUrl)
    {
        QString error;
        context->apiBaseConfig().init(&error);
        MainEntry::setupDependencies(*context);
        QObject::connect(&context->toast(), &ZunoToast::toastShown, context.get(),
                         [this](const QString &m, ToastType t) { toasts.append({m, t}); });
        QObject::connect(&context->toast(), &ZunoToast::confirmRequested, context.get(),
                         [this](int id, const QString &title, const QString &, const QString &, const QString &,
                                const QString &, bool) {
                             confirmIds << id;
                             confirmTitles << title;
                         });
    }
    bool hasToast(const QString &message, std::optional<ToastType> type = std::nullopt) const
    {
        for (const auto &[m, t] : toasts)
            if (m == message && (!type || *type == t))
                return true;
        return false;
    }
    int toastCount(const QString &message) const
    {
        int n = 0;
        for (const auto &[m, t] : toasts)
            n += m == message ? 1 : 0;
        return n;
    }
};

// The desktop as the tests want it: a chosen file, a clipboard in memory, a
// fixed answer to incoming files, and a downloads folder of its own.
class TestViewerPlatform : public ViewerSessionPlatform {
public:
    std::optional<ViewerPickedFile> nextPick;
    int picks = 0;
    std::optional<QString> clipboard;
    QStringList clipboardWrites;
    ViewerFileSaveDecision promptAnswer{true, std::nullopt};
    int prompts = 0;
    QTemporaryDir downloads;
    QStringList savedPaths;

    void pickFile(std::function<void(std::optional<ViewerPickedFile>)> done) override
    {
        ++picks;
        done(nextPick);
    }
    std::optional<QString> clipboardText() override { return clipboard; }
    void setClipboardText(const QString &text) override
    {
        clipboard = text;
        clipboardWrites << text;
    }
    void promptIncomingFile(qint64, const QString &, std::function<void(ViewerFileSaveDecision)> done) override
    {
        ++prompts;
        done(promptAnswer);
    }
    std::optional<QString> saveDownloadedFile(const QString &name, const QByteArray &bytes,
                                              const std::optional<QString> &directory, QString *error) override
    {
        auto path = ViewerDesktopPlatform::saveInto(downloads.path(), name, bytes, directory, error);
        if (path)
            savedPaths << *path;
        return path;
    }
};

inline QJsonObject parseJson(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

inline QVariantMap loopbackOverrides()
{
    return {{QStringLiteral("localAddresses"), QStringList{QStringLiteral("127.0.0.1")}}};
}

// The host side of a session, scripted by the test: creates a session, joins
// signaling as "host", and does what the test tells it (approve, offer, send on
// a channel). Everything it receives is recorded.
class ScriptedHost : public QObject {
public:
    explicit ScriptedHost(AppContext &context)
        : m_context(context)
        , m_channel(new RemoteSignalingChannel(context, this))
    {
    }

    QString sessionId, code, password;
    QList<QJsonObject> received; // signaling messages from the viewer
    QHash<QString, QStringList> channelMessages; // by label
    QHash<QString, webrtc::DataChannel *> channels;
    std::unique_ptr<webrtc::PeerConnection> pc;
    webrtc::MediaStreamPtr stream;
    QString offerSdp;
    QList<SignalingIceCandidate> localCandidates;
    bool answerApplied = false;
    bool sendCandidates = true; // send each local candidate as "ice" at once

    bool createSession()
    {
        auto service = m_context.serviceLocator().get<RemoteSignalingService>();
        bool done = false, ok = false;
        service->createSession(QStringLiteral("test-host-key"), this,
                               [&](const RemoteSignalingResult<CreateSessionResult> &r) {
                                   done = true;
                                   if (!r.ok())
                                       return;
                                   ok = true;
                                   sessionId = r.value->sessionId();
                                   code = r.value->code();
                                   password = r.value->password();
                               });
        if (!QTest::qWaitFor([&] { return done; }, 20000) || !ok)
            return false;
        bool open = false;
        m_channel->connect(
            sessionId, QStringLiteral("host"), [this](const QJsonObject &m) { onSignal(m); }, {},
            [&](const std::optional<QString> &error) { open = !error; });
        return QTest::qWaitFor([&] { return open; }, 20000);
    }

    void send(const QJsonObject &message) { m_channel->send(message); }

    QList<QJsonObject> receivedOfType(const QString &type) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &m : received)
            if (SignalingMessageReader::type(m) == type)
                out << m;
        return out;
    }

    void approve(const QString &resumeToken = {})
    {
        QJsonObject m{{QStringLiteral("type"), QStringLiteral("connect-decision")}, {QStringLiteral("approved"), true}};
        if (!resumeToken.isEmpty())
            m.insert(QStringLiteral("resumeToken"), resumeToken);
        send(m);
    }

    // Peer connection with a test picture, the four channels and an offer;
    // the offer is sent unless `sendOffer` is false (then it is kept for a snapshot).
    bool startShare(bool sendOffer = true)
    {
        resetPeer();
        pc = std::make_unique<webrtc::PeerConnection>(loopbackOverrides());
        QObject::connect(pc.get(), &webrtc::PeerConnection::iceCandidate, this, [this](const webrtc::IceCandidate &c) {
            if (c.candidate.isEmpty())
                return;
            SignalingIceCandidate candidate(c.candidate, c.sdpMid.isEmpty() ? std::nullopt : std::optional(c.sdpMid),
                                            c.sdpMLineIndex);
            localCandidates << candidate;
            if (sendCandidates)
                send(candidate.toIceMessage(true));
        });
        webrtc::DataChannelInit unordered;
        unordered.ordered = false;
        unordered.maxRetransmits = 0;
        addChannel(QStringLiteral("inputReliable"), {});
        addChannel(QStringLiteral("inputRealtime"), unordered);
        addChannel(QStringLiteral("files"), {});
        addChannel(QStringLiteral("clipboard"), {});
        stream = webrtc::MediaDevices::createTestPatternStream({320, 240}, 15);
        pc->addTrack(stream->getVideoTracks().value(0), {stream});
        bool done = false;
        pc->createOffer([this, &done, sendOffer](const webrtc::SessionDescription &offer, const QString &error) {
            if (!error.isEmpty()) {
                done = true;
                return;
            }
            offerSdp = offer.sdp;
            pc->setLocalDescription(offer, [this, &done, sendOffer, offer](const QString &) {
                if (sendOffer)
                    send({{QStringLiteral("type"), QStringLiteral("offer")}, {QStringLiteral("sdp"), offer.sdp}});
                done = true;
            });
        });
        return QTest::qWaitFor([&] { return done; }, 20000) && !offerSdp.isEmpty();
    }

    QJsonObject snapshot() const
    {
        QJsonArray ice;
        for (const SignalingIceCandidate &c : localCandidates)
            ice.append(c.toJson());
        return {{QStringLiteral("type"), QStringLiteral("snapshot")},
                {QStringLiteral("offer"), offerSdp},
                {QStringLiteral("hostIce"), ice}};
    }

    bool connected() const
    {
        if (!pc)
            return false;
        const auto s = pc->iceConnectionState();
        return s == webrtc::IceConnectionState::Connected || s == webrtc::IceConnectionState::Completed;
    }

    bool channelOpen(const QString &label) const
    {
        auto *c = channels.value(label);
        return c && c->readyState() == webrtc::DataChannel::ReadyState::Open;
    }
    void sendOn(const QString &label, const QJsonObject &message)
    {
        if (auto *c = channels.value(label))
            c->send(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }
    QList<QJsonObject> messagesOn(const QString &label, const QString &type = {}) const
    {
        QList<QJsonObject> out;
        for (const QString &text : channelMessages.value(label)) {
            const QJsonObject m = parseJson(text);
            if (type.isEmpty() || m.value(QLatin1String("type")).toString() == type)
                out << m;
        }
        return out;
    }

    void resetPeer()
    {
        channels.clear();
        channelMessages.clear();
        localCandidates.clear();
        m_pendingIce.clear();
        answerApplied = false;
        offerSdp.clear();
        pc.reset();
        stream.reset();
    }

private:
    void addChannel(const QString &label, const webrtc::DataChannelInit &init)
    {
        webrtc::DataChannel *c = pc->createDataChannel(label, init);
        if (!c)
            return;
        channels.insert(label, c);
        QObject::connect(c, &webrtc::DataChannel::messageReceived, this,
                         [this, label](const QString &text) { channelMessages[label] << text; });
    }

    void onSignal(const QJsonObject &m)
    {
        received << m;
        const QString type = SignalingMessageReader::type(m);
        if (!pc)
            return;
        if (type == QLatin1String("answer") && !answerApplied) {
            const auto sdp = SignalingMessageReader::sdp(m);
            if (!sdp)
                return;
            pc->setRemoteDescription({QStringLiteral("answer"), *sdp}, [this](const QString &error) {
                if (!error.isEmpty() || !pc)
                    return;
                answerApplied = true;
                for (const auto &c : std::as_const(m_pendingIce))
                    pc->addIceCandidate({c.candidate(), c.sdpMid().value_or(QString()), c.sdpMLineIndex()});
                m_pendingIce.clear();
            });
        } else if (type == QLatin1String("ice") && SignalingMessageReader::hostAcceptsIce(m)) {
            const auto c = SignalingMessageReader::iceCandidate(m);
            if (!c)
                return;
            if (answerApplied)
                pc->addIceCandidate({c->candidate(), c->sdpMid().value_or(QString()), c->sdpMLineIndex()});
            else
                m_pendingIce << *c;
        }
    }

    AppContext &m_context;
    RemoteSignalingChannel *m_channel;
    QList<SignalingIceCandidate> m_pendingIce;
};

} // namespace zuno::test
