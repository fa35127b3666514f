/*
 * Fixtures for viewer tests: an app context wired to a given service with its toasts and
 * confirmations recorded, a desktop platform whose answers the test sets, a way to point a real
 * host controller at loopback ICE and a test picture, and a host driven step by step over the
 * service's signaling. ScriptedHost first creates a session and opens the host WebSocket, then a
 * test calls approve and startShare. The viewer's answer and ICE messages arrive through onSignal.
 * Candidates that arrive before the answer is applied are held and added once it succeeds. Channel
 * messages and signaling messages are kept in order so a test can inspect them afterwards.
 */
#pragma once

// Helpers of the viewer tests: window instances wired to the development
// service, a desktop platform that tests steer, and a scripted host built on
// the WebRTC layer (session, signaling, offer, the four data channels).

#include "TestSupport.h"

#include "Core/Network/ApiBaseConfig.h"
#include "Features/Remote/Data/SignalingIceCandidate.h"
#include "Features/Remote/Data/SignalingMessageReader.h"
#include "Features/Remote/Data/FileTransferSave.h"
#include "Features/Remote/Presentation/Host/HostPageState.h"
#include "Features/Remote/Presentation/Host/ScreenCaptureHelper.h"
#include "Features/Remote/Presentation/Viewer/ViewerSessionPlatform.h"
#include "Shared/Widgets/ZunoToast.h"
#include "main/MainEntry.h"
#include "webrtc/MediaDevices.h"
#include "webrtc/PeerConnection.h"

#include <QDir>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>
#include <QWebSocket>
#include <QJsonDocument>
#include <QJsonObject>

namespace zuno::test {

// A window instance whose registry talks to `baseUrl`, with its toasts recorded.
struct ViewerTestApp : TestApp {
    // Every toast is kept in the order it was shown, with its type.
    QList<std::pair<QString, ToastType>> toasts;
    QList<int> confirmIds;
    QStringList confirmTitles;

    // The API base configuration is initialised from the preferences that TestApp wrote before
    // dependencies are set up; any init error is ignored. Both connections use the context as
    // receiver, so they end with it.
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
    // A null `type` matches a toast of any type.
    bool hasToast(const QString &message, std::optional<ToastType> type = std::nullopt) const
    {
        for (const auto &[m, t] : toasts)
            if (m == message && (!type || *type == t))
                return true;
        return false;
    }
    // Counts exact matches of any type, for checking that a message was not shown twice.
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
    // Passed unchanged to the next pickFile call, so a nullopt reaches the session as no file
    // chosen.
    std::optional<ViewerPickedFile> nextPick;
    int picks = 0;
    std::optional<QString> clipboard;
    QStringList clipboardWrites;
    RemoteFileSaveDecision promptAnswer{true, std::nullopt};
    int prompts = 0;
    QTemporaryDir downloads;
    QStringList savedPaths;

    // Every platform call answers synchronously, before it returns.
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
    // Each incoming-file prompt is answered at once with `promptAnswer`.
    void promptIncomingFile(qint64, const QString &, std::function<void(RemoteFileSaveDecision)> done) override
    {
        ++prompts;
        done(promptAnswer);
    }
    void saveDownloadedFile(const QString &name, const QByteArray &bytes, const std::optional<QString> &directory,
                            SaveDone done) override
    {
        QString error;
        // The test's own downloads folder is passed next to the requested directory; only
        // successful paths are recorded, and the error string is passed on either way.
        const auto path = RemoteFileSavePlatform::writeFile(name, bytes, directory, downloads.path(), &error);
        if (path)
            savedPaths << *path;
        done(path, error);
    }
};

inline QJsonObject parseJson(const QString &text)
{
    // Text that is not a JSON object yields an empty object.
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

inline QVariantMap loopbackOverrides()
{
    // Limits ICE to the loopback address, so host and viewer connect without leaving the machine.
    return {{QStringLiteral("localAddresses"), QStringList{QStringLiteral("127.0.0.1")}}};
}

// Readies a real host controller for a viewer test: ICE on loopback, received
// files and recordings under `folder`, and a 320x180 test picture at 15 fps in
// place of the screen.
inline void prepareTestHost(HostPageState &host, const QString &folder)
{
    host.setPeerConnectionOptions(loopbackOverrides());
    host.setDownloadsFolder(QDir(folder).filePath(QStringLiteral("downloads")));
    host.setRecordingFolder(folder);
    // Replaces screen capture. The stream is delivered queued on `context`, so `done` runs after
    // the capture function returns, as a real capture would.
    host.setCaptureFunction([](const webrtc::DesktopCaptureSource &, double, QObject *context,
                               ScreenCaptureHelper::Done done) {
        webrtc::MediaStreamPtr stream = webrtc::MediaDevices::createTestPatternStream({320, 180}, 15);
        QMetaObject::invokeMethod(context, [stream, done]() { done(stream, {}); }, Qt::QueuedConnection);
    });
}

// The host side of a session, scripted by the test: creates a session, joins
// signaling as "host" (with the session's host token when the service hands
// one out), and does what the test tells it (approve, offer, send on a
// channel). Everything it receives is recorded.
class ScriptedHost : public QObject {
public:
    explicit ScriptedHost(const QString &baseUrl)
        : m_baseUrl(baseUrl)
    {
    }

    // Filled in by createSession from the service's reply.
    QString sessionId, code, password;
    QList<QJsonObject> received; // signaling messages from the viewer
    QHash<QString, QStringList> channelMessages; // by label
    // Keyed by label; cleared by resetPeer before the peer connection that created them goes away.
    QHash<QString, webrtc::DataChannel *> channels;
    std::unique_ptr<webrtc::PeerConnection> pc;
    webrtc::MediaStreamPtr stream;
    QString offerSdp;
    QList<SignalingIceCandidate> localCandidates;
    // While false, ICE from the viewer is held in m_pendingIce.
    bool answerApplied = false;
    // When false, candidates are only collected, for a later snapshot().
    bool sendCandidates = true; // send each local candidate as "ice" at once

    // Returns false if the POST takes more than 20 s or the reply has no sessionId. Otherwise it
    // opens the signaling socket and returns whether it connected within 20 s.
    bool createSession()
    {
        QNetworkAccessManager nam;
        QNetworkRequest request(QUrl(m_baseUrl + QStringLiteral("/api/remote/sessions")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *reply = nam.post(request, QByteArrayLiteral("{\"hostKey\":\"test-host-key\"}"));
        if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 20000))
            return false;
        const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        sessionId = body.value(QLatin1String("sessionId")).toString();
        code = body.value(QLatin1String("code")).toString();
        password = body.value(QLatin1String("password")).toString();
        if (sessionId.isEmpty())
            return false;
        QUrl url(m_baseUrl);
        // The WebSocket URL reuses the service's host and port with the ws scheme and the
        // session's path.
        url.setScheme(QStringLiteral("ws"));
        url.setPath(QStringLiteral("/ws/remote/") + sessionId);
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("role"), QStringLiteral("host"));
        const QString hostToken = body.value(QLatin1String("hostToken")).toString();
        if (!hostToken.isEmpty())
            query.addQueryItem(QStringLiteral("hostToken"), hostToken);
        url.setQuery(query);
        m_socket = std::make_unique<QWebSocket>();
        QObject::connect(m_socket.get(), &QWebSocket::textMessageReceived, this,
                         [this](const QString &text) { onSignal(parseJson(text)); });
        m_socket->open(url);
        return QTest::qWaitFor([this] { return m_socket->state() == QAbstractSocket::ConnectedState; }, 20000);
    }

    // Does nothing before createSession has opened the socket.
    void send(const QJsonObject &message)
    {
        if (m_socket)
            m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }

    QList<QJsonObject> receivedOfType(const QString &type) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &m : received)
            if (SignalingMessageReader::type(m) == type)
                out << m;
        return out;
    }

    // The resume token is included only when it is non-empty.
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
        // A new share always starts from a clean peer, so startShare can be called again in the
        // same test.
        resetPeer();
        pc = std::make_unique<webrtc::PeerConnection>(loopbackOverrides());
        QObject::connect(pc.get(), &webrtc::PeerConnection::iceCandidate, this, [this](const webrtc::IceCandidate &c) {
            // Empty candidates are skipped, so neither the snapshot nor signaling ever carries
            // one.
            if (c.candidate.isEmpty())
                return;
            SignalingIceCandidate candidate(c.candidate, c.sdpMid.isEmpty() ? std::nullopt : std::optional(c.sdpMid),
                                            c.sdpMLineIndex);
            localCandidates << candidate;
            if (sendCandidates)
                send(candidate.toIceMessage(true));
        });
        // Only inputRealtime is unordered with no retransmits; the other three channels use the
        // default settings.
        webrtc::DataChannelInit unordered;
        unordered.ordered = false;
        unordered.maxRetransmits = 0;
        addChannel(QStringLiteral("inputReliable"), {});
        addChannel(QStringLiteral("inputRealtime"), unordered);
        addChannel(QStringLiteral("files"), {});
        addChannel(QStringLiteral("clipboard"), {});
        stream = webrtc::MediaDevices::createTestPatternStream({320, 240}, 15);
        pc->addTrack(stream->getVideoTracks().value(0), {stream});
        // `done` lives on this stack frame; the wait below keeps the frame alive until a callback
        // sets it or 20 s pass.
        bool done = false;
        pc->createOffer([this, &done, sendOffer](const webrtc::SessionDescription &offer, const QString &error) {
            if (!error.isEmpty()) {
                // On an error `offerSdp` stays empty, so startShare returns false.
                done = true;
                return;
            }
            offerSdp = offer.sdp;
            // The error from setLocalDescription is not checked; the offer is sent and `done` set
            // either way.
            pc->setLocalDescription(offer, [this, &done, sendOffer, offer](const QString &) {
                if (sendOffer)
                    send({{QStringLiteral("type"), QStringLiteral("offer")}, {QStringLiteral("sdp"), offer.sdp}});
                done = true;
            });
        });
        return QTest::qWaitFor([&] { return done; }, 20000) && !offerSdp.isEmpty();
    }

    // Carries the kept offer and every local candidate gathered so far, for a viewer that joins
    // from a snapshot instead of a live offer.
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
        // Both Connected and Completed count as connected.
        return s == webrtc::IceConnectionState::Connected || s == webrtc::IceConnectionState::Completed;
    }

    bool channelOpen(const QString &label) const
    {
        auto *c = channels.value(label);
        // An unknown label, or a channel that failed to create, reads as not open.
        return c && c->readyState() == webrtc::DataChannel::ReadyState::Open;
    }
    void sendOn(const QString &label, const QJsonObject &message)
    {
        if (auto *c = channels.value(label))
            c->send(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }
    // An empty `type` returns every message on the channel.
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

    // Clears the held ICE and resets answerApplied too, so nothing from a previous peer is added
    // to the next one.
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
        // A failed channel is not recorded, so sendOn silently drops messages for it.
        if (!c)
            return;
        channels.insert(label, c);
        QObject::connect(c, &webrtc::DataChannel::messageReceived, this,
                         [this, label](const QString &text) { channelMessages[label] << text; });
    }

    // Every message is recorded, even before a peer exists; only answer and ICE messages act on
    // the peer.
    void onSignal(const QJsonObject &m)
    {
        received << m;
        const QString type = SignalingMessageReader::type(m);
        if (!pc)
            return;
        // Only the first answer that applies successfully is used; later answers are ignored.
        if (type == QLatin1String("answer") && !answerApplied) {
            const auto sdp = SignalingMessageReader::sdp(m);
            if (!sdp)
                return;
            pc->setRemoteDescription({QStringLiteral("answer"), *sdp}, [this](const QString &error) {
                // The peer is checked again because resetPeer may have run before the callback
                // fired.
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

    QString m_baseUrl;
    std::unique_ptr<QWebSocket> m_socket;
    QList<SignalingIceCandidate> m_pendingIce;
};

} // namespace zuno::test
