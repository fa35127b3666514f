/*
 * Wraps a webrtcbin in its own pipeline and exposes it as a peer connection with asynchronous
 * offer, answer, description, candidate, data-channel and track calls. Each UI-thread call becomes
 * a webrtcbin action signal with a promise; the pending call waits in m_ops under an id, and the
 * promise callback posts the result through the relay to completeOp(), which applies the
 * description and runs the callback. State notifications and data-channel events arrive on other
 * threads and are only posted. Incoming VP8 pads get a tee and a decode branch on the streaming
 * thread, and the tee becomes the remote track's RTP tap.
 */
#include "webrtc/PeerConnection.h"

#include "webrtc/GstSupport.h"

#include <QUrl>

#include <atomic>
#include <map>
#include <mutex>

#pragma push_macro("signals")
#undef signals
#include <agent.h>
#pragma pop_macro("signals")
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

namespace zuno::webrtc {

using namespace detail;

namespace detail {

// Frame hubs of incoming video by m-line. The streaming thread that gets the
// decoded pad and the UI thread that announces the track meet here.
struct IncomingMedia
{
    // Guards hubs: hubFor is called from onPadAdded on a streaming thread and from remoteTrackFor
    // on the UI thread.
    std::mutex mutex;
    std::map<int, FrameHubPtr> hubs;

    // Creates the hub the first time an m-line is asked for, so the decoded branch and the remote
    // track end up with the same hub whichever side asks first; m-line -1, for a pad without a
    // transceiver, gets a hub as well.
    FrameHubPtr hubFor(int mline)
    {
        std::lock_guard lock(mutex);
        auto &hub = hubs[mline];
        if (!hub)
            hub = std::make_shared<FrameHub>();
        return hub;
    }
};

} // namespace detail

namespace {

// Source of connection names: the first connection is zpc1, the next zpc2.
std::atomic<int> g_pcCounter{0};

// Owned by the promise and deleted by its destroy notify; op is the key in m_ops, and field names
// the reply entry that holds the description.
struct PromiseContext
{
    RelayPtr relay;
    int op;
    const char *field; // "offer", "answer" or nullptr
};

// Deleted when the pad-added handler is disconnected; incoming is shared, so the hubs outlive the
// connection object if needed.
struct PadContext
{
    RelayPtr relay;
    std::shared_ptr<IncomingMedia> incoming;
    GstElement *pipeline;
};

// Parses and sanity-checks SDP text; on success *out owns the message.
bool parseSdp(const QString &text, GstSDPMessage **out, QString *error)
{
    // Whitespace is trimmed before the version check, so text with a leading newline still passes.
    const QByteArray utf8 = text.trimmed().toUtf8();
    if (!utf8.startsWith("v=0")) {
        *error = QStringLiteral("Not an SDP description");
        return false;
    }
    GstSDPMessage *msg = nullptr;
    gst_sdp_message_new(&msg);
    // A message that parses but has no origin line or no session id is refused as well.
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8 *>(utf8.constData()), guint(utf8.size()), msg)
            != GST_SDP_OK
        || !gst_sdp_message_get_origin(msg) || !gst_sdp_message_get_origin(msg)->sess_id) {
        gst_sdp_message_free(msg);
        *error = QStringLiteral("Malformed SDP description");
        return false;
    }
    *out = msg;
    return true;
}

// One entry per m-line, in order; an m-line without a mid gives an empty string, so indexes keep
// matching m-line numbers.
QStringList midsOf(const GstSDPMessage *msg)
{
    QStringList mids;
    for (guint i = 0; i < gst_sdp_message_medias_len(msg); ++i) {
        const gchar *mid = gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(msg, i), "mid");
        mids << (mid ? QString::fromUtf8(mid) : QString());
    }
    return mids;
}

// Only the four lowercase names are accepted; anything else, including "Offer", fails.
bool sdpTypeFromText(const QString &type, GstWebRTCSDPType *out)
{
    if (type == u"offer")
        *out = GST_WEBRTC_SDP_TYPE_OFFER;
    else if (type == u"answer")
        *out = GST_WEBRTC_SDP_TYPE_ANSWER;
    else if (type == u"pranswer")
        *out = GST_WEBRTC_SDP_TYPE_PRANSWER;
    else if (type == u"rollback")
        *out = GST_WEBRTC_SDP_TYPE_ROLLBACK;
    else
        return false;
    return true;
}

// Every reserved character is encoded, so a ':' or '@' in a username or password cannot split the
// TURN URI.
QString percentEncoded(const QString &s)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}

} // namespace

// GStreamer callbacks; each runs on a webrtcbin or streaming thread and only posts.
struct PeerConnectionCallbacks
{
    // The change function runs once the promise has a result, so the wait returns at once. The
    // reply becomes a description or an error string and is posted with the op id; the promise
    // reference given to the action signal is dropped at the end.
    static void onPromise(GstPromise *promise, gpointer data)
    {
        auto *ctx = static_cast<PromiseContext *>(data);
        const GstPromiseResult result = gst_promise_wait(promise);
        SessionDescription description;
        QString error;
        const GstStructure *reply = result == GST_PROMISE_RESULT_REPLIED ? gst_promise_get_reply(promise) : nullptr;
        // Interrupted or expired promises become a generic error.
        if (result != GST_PROMISE_RESULT_REPLIED) {
            error = QStringLiteral("Operation interrupted");
        } else if (reply && gst_structure_has_field(reply, "error")) {
            GError *err = nullptr;
            gst_structure_get(reply, "error", G_TYPE_ERROR, &err, nullptr);
            error = errorText(err);
            g_clear_error(&err);
        } else if (ctx->field) {
            GstWebRTCSessionDescription *desc = nullptr;
            if (reply)
                gst_structure_get(reply, ctx->field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
            if (desc) {
                gchar *text = gst_sdp_message_as_text(desc->sdp);
                description.type = QString::fromUtf8(gst_webrtc_sdp_type_to_string(desc->type));
                description.sdp = QString::fromUtf8(text);
                g_free(text);
                gst_webrtc_session_description_free(desc);
            } else {
                error = QStringLiteral("No description was produced");
            }
        }
        // Only copies go into the posted lambda, because ctx is freed together with the promise.
        const int op = ctx->op;
        ctx->relay->post<PeerConnection>(
            [op, description, error](PeerConnection *pc) { pc->completeOp(op, description, error); });
        gst_promise_unref(promise);
    }

    // Nothing happens on negotiation-needed; offers are made only when createOffer() is called.
    static void onNegotiationNeeded(GstElement *, gpointer) {}

    // mline is the index reported by webrtcbin; onLocalCandidate adds the matching mid on the UI
    // thread.
    static void onIceCandidate(GstElement *, guint mline, gchar *candidate, gpointer data)
    {
        const QString text = QString::fromUtf8(candidate);
        relayFrom(data)->post<PeerConnection>(
            [mline, text](PeerConnection *pc) { pc->onLocalCandidate(int(mline), text); });
    }

    // The property is read here, and only its int value is posted to the UI thread.
    static void onConnectionState(GstElement *webrtc, GParamSpec *, gpointer data)
    {
        GstWebRTCPeerConnectionState state;
        g_object_get(webrtc, "connection-state", &state, nullptr);
        relayFrom(data)->post<PeerConnection>([state](PeerConnection *pc) { pc->onConnectionState(int(state)); });
    }

    static void onSignalingState(GstElement *webrtc, GParamSpec *, gpointer data)
    {
        GstWebRTCSignalingState state;
        g_object_get(webrtc, "signaling-state", &state, nullptr);
        relayFrom(data)->post<PeerConnection>([state](PeerConnection *pc) { pc->onSignalingState(int(state)); });
    }

    static void onGatheringState(GstElement *webrtc, GParamSpec *, gpointer data)
    {
        GstWebRTCICEGatheringState state;
        g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
        relayFrom(data)->post<PeerConnection>([state](PeerConnection *pc) { pc->onGatheringState(int(state)); });
    }

    static void onDataChannel(GstElement *, GstWebRTCDataChannel *channel, gpointer data)
    {
        // Announce first, then connect: every later event of this channel is
        // queued behind the announcement, so no message is lost or reordered.
        gst_object_ref(channel);
        relayFrom(data)->post<PeerConnection>([channel](PeerConnection *pc) {
            pc->adoptChannel(channel, true);
        });
        // data points at the RelayPtr stored with this signal connection, and the channel's own
        // handlers use the same relay.
        connectChannel(channel, *static_cast<RelayPtr *>(data));
    }

    // Returns the five handler ids so that they can later be disconnected.
    static QList<gulong> connectChannel(GstWebRTCDataChannel *channel, const RelayPtr &relay)
    {
        QList<gulong> ids;
        ids << connectRelay(channel, "notify::ready-state", G_CALLBACK(onChannelState), relay);
        ids << connectRelay(channel, "on-message-string", G_CALLBACK(onChannelText), relay);
        ids << connectRelay(channel, "on-message-data", G_CALLBACK(onChannelData), relay);
        ids << connectRelay(channel, "on-buffered-amount-low", G_CALLBACK(onChannelLow), relay);
        ids << connectRelay(channel, "on-error", G_CALLBACK(onChannelError), relay);
        return ids;
    }

    // The lookup happens on the UI thread when the post runs; if the channel is no longer in
    // m_channels or its DataChannel pointer is null, the event is dropped.
    static void withChannel(gpointer data, GstWebRTCDataChannel *channel, std::function<void(DataChannel *)> fn)
    {
        relayFrom(data)->post<PeerConnection>([channel, fn = std::move(fn)](PeerConnection *pc) {
            const auto it = pc->m_channels.constFind(channel);
            if (it != pc->m_channels.constEnd() && it->channel)
                fn(it->channel);
        });
    }

    static void onChannelState(GstWebRTCDataChannel *channel, GParamSpec *, gpointer data)
    {
        GstWebRTCDataChannelState state;
        g_object_get(channel, "ready-state", &state, nullptr);
        withChannel(data, channel, [state](DataChannel *dc) { dc->handleState(int(state)); });
    }

    static void onChannelText(GstWebRTCDataChannel *channel, gchar *text, gpointer data)
    {
        const QString message = QString::fromUtf8(text);
        withChannel(data, channel, [message](DataChannel *dc) { dc->handleText(message); });
    }

    static void onChannelData(GstWebRTCDataChannel *channel, GBytes *bytes, gpointer data)
    {
        gsize size = 0;
        // A null GBytes leaves size at 0 and gives an empty message.
        const auto *ptr = static_cast<const char *>(bytes ? g_bytes_get_data(bytes, &size) : nullptr);
        const QByteArray message(ptr, qsizetype(size));
        withChannel(data, channel, [message](DataChannel *dc) { dc->handleBinary(message); });
    }

    static void onChannelLow(GstWebRTCDataChannel *channel, gpointer data)
    {
        withChannel(data, channel, [](DataChannel *dc) { dc->handleBufferedLow(); });
    }

    static void onChannelError(GstWebRTCDataChannel *channel, GError *error, gpointer data)
    {
        const QString text = errorText(error);
        withChannel(data, channel, [text](DataChannel *dc) { dc->handleError(text); });
    }

    // A decoded or discarded branch for each incoming media pad, built right here
    // on the streaming thread so that no packet meets an unlinked pad.
    static void onPadAdded(GstElement *, GstPad *pad, gpointer data)
    {
        auto *ctx = static_cast<PadContext *>(data);
        // Only source pads carry incoming media.
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
            return;
        // Stays -1 when the pad has no transceiver.
        int mline = -1;
        GstWebRTCRTPTransceiver *transceiver = nullptr;
        g_object_get(pad, "transceiver", &transceiver, nullptr);
        if (transceiver) {
            guint index = 0;
            g_object_get(transceiver, "mlineindex", &index, nullptr);
            mline = int(index);
            gst_object_unref(transceiver);
        }
        // When no caps are set yet, the pad's possible caps are queried and their first structure
        // is read.
        GstCaps *caps = gst_pad_get_current_caps(pad);
        if (!caps)
            caps = gst_pad_query_caps(pad, nullptr);
        const GstStructure *st = caps ? gst_caps_get_structure(caps, 0) : nullptr;
        const QString media = st ? QString::fromUtf8(gst_structure_get_string(st, "media")) : QString();
        const QString encoding = st ? QString::fromUtf8(gst_structure_get_string(st, "encoding-name")) : QString();
        if (caps)
            gst_caps_unref(caps);

        GstBin *bin = GST_BIN(ctx->pipeline);
        // Anything that is not VP8 video, audio included, goes into a fakesink so webrtcbin never
        // pushes into an unlinked pad.
        if (media != u"video" || encoding.compare(u"VP8", Qt::CaseInsensitive) != 0) {
            qCWarning(lcWebRtc).noquote() << "[WebRTC] discarding incoming" << media << encoding;
            GstElement *sink = gst_element_factory_make("fakesink", nullptr);
            g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
            gst_bin_add(bin, sink);
            gst_element_sync_state_with_parent(sink);
            GstPad *sinkPad = gst_element_get_static_pad(sink, "sink");
            gst_pad_link(pad, sinkPad);
            gst_object_unref(sinkPad);
            return;
        }
        // rtp: queue ! tee ! queue ! rtpvp8depay ! vp8dec ! queue ! appsink (I420 -> BGRx with libyuv)
        // The tee carries RTP so that a recorder can attach without decoding again.
        GstElement *inQueue = gst_element_factory_make("queue", nullptr);
        GstElement *tee = gst_element_factory_make("tee", nullptr);
        GstElement *decQueue = gst_element_factory_make("queue", nullptr);
        GstElement *depay = gst_element_factory_make("rtpvp8depay", nullptr);
        GstElement *dec = gst_element_factory_make("vp8dec", nullptr);
        GstElement *frameQueue = gst_element_factory_make("queue", nullptr);
        // The appsink delivers decoded frames into the hub this m-line shares with its remote
        // track.
        GstElement *sink = FrameHub::makeDecodedAppSink(ctx->incoming->hubFor(mline));
        // Decoded frames: one waits for conversion, older ones are dropped, so a
        // slow conversion costs frames, not delay. RTP before the decoder is never
        // dropped (a lost packet would spoil frames until the next key frame).
        g_object_set(frameQueue, "max-size-buffers", 1u, "max-size-bytes", 0u, "max-size-time", guint64(0),
                     "leaky", 2, nullptr);
        // Packets are never held back: a decoder that falls behind drops, the
        // queues only decouple threads (a few packets, a few frames).
        g_object_set(inQueue, "max-size-buffers", 200u, "max-size-bytes", 0u, "max-size-time", guint64(0), nullptr);
        g_object_set(decQueue, "max-size-buffers", 200u, "max-size-bytes", 0u, "max-size-time", guint64(0), nullptr);
        // Pushing into the tee does not fail even when none of its source pads is linked.
        g_object_set(tee, "allow-not-linked", TRUE, nullptr);
        g_object_set(dec, "threads", 2u, nullptr);
        g_object_set(depay, "request-keyframe", TRUE, "wait-for-keyframe", TRUE, nullptr);
        gst_bin_add_many(bin, inQueue, tee, decQueue, depay, dec, frameQueue, sink, nullptr);
        gst_element_link_many(inQueue, tee, decQueue, depay, dec, frameQueue, sink, nullptr);
        // Downstream elements start first, and the webrtcbin pad is linked only afterwards, so the
        // first packet meets a running chain.
        for (GstElement *e : {sink, frameQueue, dec, depay, decQueue, tee, inQueue})
            gst_element_sync_state_with_parent(e);
        GstPad *sinkPad = gst_element_get_static_pad(inQueue, "sink");
        gst_pad_link(pad, sinkPad);
        gst_object_unref(sinkPad);

        // The extra reference keeps the tee alive until the posted call has run; the lambda drops
        // it.
        gst_object_ref(tee);
        ctx->relay->post<PeerConnection>([mline, tee](PeerConnection *pc) {
            pc->onRemoteMedia(mline, QStringLiteral("video"), tee);
            gst_object_unref(tee);
        });
    }
};

// If webrtcbin cannot be made, the object stays closed with no webrtcbin, so every call reports a
// closed connection and close() returns at once.
PeerConnection::PeerConnection(const QVariantMap &configuration, QObject *parent)
    : QObject(parent)
    , m_incoming(std::make_shared<IncomingMedia>())
{
    ensureGstInitialized();
    m_relay = makeRelay(this);
    m_name = QStringLiteral("zpc%1").arg(++g_pcCounter);
    const RtcConfiguration config = RtcConfiguration::fromMap(configuration);

    m_pipeline = gst_pipeline_new((m_name + QStringLiteral("-pipeline")).toUtf8().constData());
    m_webrtc = gst_element_factory_make("webrtcbin", m_name.toUtf8().constData());
    if (!m_pipeline || !m_webrtc) {
        qCCritical(lcWebRtc) << "[WebRTC] webrtcbin is not available";
        if (m_webrtc)
            gst_object_unref(m_webrtc);
        m_webrtc = nullptr;
        m_closed = true;
        return;
    }
    gst_bin_add(GST_BIN(m_pipeline), m_webrtc);
    // Max-bundle puts all media on one transport; latency is the jitter buffer latency in
    // milliseconds from the configuration.
    g_object_set(m_webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency",
                 guint(config.jitterBufferLatencyMs), nullptr);
    if (config.relayOnly)
        g_object_set(m_webrtc, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY, nullptr);
    configureIce(config);

    connectRelay(m_webrtc, "on-negotiation-needed", G_CALLBACK(PeerConnectionCallbacks::onNegotiationNeeded), m_relay);
    connectRelay(m_webrtc, "on-ice-candidate", G_CALLBACK(PeerConnectionCallbacks::onIceCandidate), m_relay);
    connectRelay(m_webrtc, "notify::connection-state", G_CALLBACK(PeerConnectionCallbacks::onConnectionState), m_relay);
    connectRelay(m_webrtc, "notify::signaling-state", G_CALLBACK(PeerConnectionCallbacks::onSignalingState), m_relay);
    connectRelay(m_webrtc, "notify::ice-gathering-state", G_CALLBACK(PeerConnectionCallbacks::onGatheringState),
                 m_relay);
    connectRelay(m_webrtc, "on-data-channel", G_CALLBACK(PeerConnectionCallbacks::onDataChannel), m_relay);
    g_signal_connect_data(m_webrtc, "pad-added", G_CALLBACK(PeerConnectionCallbacks::onPadAdded),
                          new PadContext{m_relay, m_incoming, m_pipeline},
                          [](gpointer d, GClosure *) { delete static_cast<PadContext *>(d); }, GConnectFlags(0));
    watchBusErrors(m_pipeline, m_relay, [](QObject *, const QString &) {});

    // If the pipeline cannot start, close() runs at once; its queued Closed signals reach
    // listeners only after the constructor has returned.
    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        qCCritical(lcWebRtc) << "[WebRTC] cannot start the peer connection pipeline";
        close();
    }
}

void PeerConnection::prewarm()
{
    ensureGstInitialized();
}

PeerConnection::~PeerConnection()
{
    // The owner is going away: no callback and no signal reaches it any more.
    m_ops.clear();
    blockSignals(true);
    for (const ChannelEntry &entry : std::as_const(m_channels))
        if (entry.channel)
            entry.channel->blockSignals(true);
    // close() still releases the pipeline, senders, remote tracks and channels.
    close();
}

// Reaches the libnice agent only when webrtcbin's ICE object has an "agent" property, then turns
// on answered keep-alives and adds the configured local addresses. Of the STUN URLs only the first
// is used; every TURN URL is added with its server's credentials.
void PeerConnection::configureIce(const RtcConfiguration &config)
{
    GstWebRTCICE *ice = nullptr;
    g_object_get(m_webrtc, "ice-agent", &ice, nullptr);
    if (ice && g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
        NiceAgent *agent = nullptr;
        g_object_get(ice, "agent", &agent, nullptr);
        if (agent) {
            // Keep-alives that expect an answer: a peer that vanishes without a
            // word turns the transport to failed instead of staying connected.
            g_object_set(agent, "keepalive-conncheck", TRUE, nullptr);
            for (const QString &address : config.localAddresses) {
                NiceAddress addr;
                nice_address_init(&addr);
                // An address that libnice cannot parse is logged and skipped.
                if (nice_address_set_from_string(&addr, address.toUtf8().constData()))
                    nice_agent_add_local_address(agent, &addr);
                else
                    qCWarning(lcWebRtc).noquote() << "[WebRTC] ignoring invalid local address" << address;
            }
            g_object_unref(agent);
        }
    }
    if (ice)
        gst_object_unref(ice);

    bool stunSet = false;
    for (const IceServer &server : config.iceServers) {
        for (const QString &url : server.urls) {
            // A URL with no colon, or with a colon in first place, has no scheme and is skipped.
            const qsizetype colon = url.indexOf(u':');
            if (colon <= 0)
                continue;
            const QString scheme = url.left(colon).toLower();
            QString rest = url.mid(colon + 1);
            while (rest.startsWith(u'/'))
                rest.remove(0, 1);
            if ((scheme == u"stun" || scheme == u"stuns") && !stunSet) {
                // Query parameters are cut off: "host:3478?transport=udp" becomes "host:3478".
                const QString hostPort = rest.section(u'?', 0, 0);
                g_object_set(m_webrtc, "stun-server", (QStringLiteral("stun://") + hostPort).toUtf8().constData(),
                             nullptr);
                stunSet = true;
            } else if (scheme == u"turn" || scheme == u"turns") {
                // Credentials go percent-encoded into the URI; they are never logged.
                const QString uri = scheme + QStringLiteral("://") + percentEncoded(server.username) + u':'
                    + percentEncoded(server.credential) + u'@' + rest;
                gboolean ok = FALSE;
                g_signal_emit_by_name(m_webrtc, "add-turn-server", uri.toUtf8().constData(), &ok);
                if (!ok)
                    qCWarning(lcWebRtc).noquote() << "[WebRTC] TURN server refused:" << scheme << rest;
            }
        }
    }
}

// Ids count up from m_nextOp, so each pending call has its own key; description is kept so that a
// set operation can apply it on success.
int PeerConnection::addOp(OpKind kind, DescriptionCallback done, const SessionDescription &description)
{
    const int id = m_nextOp++;
    m_ops.insert(id, PendingOp{kind, std::move(done), description});
    return id;
}

// Always reports on a later event-loop turn with an empty description, matching the timing of real
// replies.
void PeerConnection::failLater(DescriptionCallback done, const QString &error)
{
    if (!done)
        return;
    QMetaObject::invokeMethod(
        this, [done = std::move(done), error] { done({}, error); }, Qt::QueuedConnection);
}

// A missing id means close() has already failed the op, and the late webrtcbin reply is dropped.
// On success a set operation stores the description it was given, and a remote one then creates
// the remote tracks; all of this happens before the callback runs.
void PeerConnection::completeOp(int id, const SessionDescription &description, const QString &error)
{
    const auto it = m_ops.find(id);
    if (it == m_ops.end())
        return; // failed already by close()
    PendingOp op = std::move(*it);
    m_ops.erase(it);
    if (error.isEmpty()) {
        if (op.kind == OpKind::SetLocal) {
            m_localDescription = op.description;
        } else if (op.kind == OpKind::SetRemote) {
            m_remoteDescription = op.description;
            createRemoteTracks();
        }
    } else {
        qCWarning(lcWebRtc).noquote() << "[WebRTC]" << m_name << "operation failed:" << error;
    }
    if (op.done)
        op.done(description, error);
}

void PeerConnection::createOffer(DescriptionCallback done)
{
    if (m_closed)
        return failLater(std::move(done), QStringLiteral("Peer connection is closed"));
    const int id = addOp(OpKind::Offer, std::move(done));
    // The context travels with the promise and is freed by its destroy notify; onPromise drops the
    // promise reference.
    GstPromise *promise = gst_promise_new_with_change_func(
        PeerConnectionCallbacks::onPromise, new PromiseContext{m_relay, id, "offer"},
        [](gpointer d) { delete static_cast<PromiseContext *>(d); });
    g_signal_emit_by_name(m_webrtc, "create-offer", nullptr, promise);
}

void PeerConnection::createAnswer(DescriptionCallback done)
{
    if (m_closed)
        return failLater(std::move(done), QStringLiteral("Peer connection is closed"));
    const int id = addOp(OpKind::Answer, std::move(done));
    GstPromise *promise = gst_promise_new_with_change_func(
        PeerConnectionCallbacks::onPromise, new PromiseContext{m_relay, id, "answer"},
        [](gpointer d) { delete static_cast<PromiseContext *>(d); });
    g_signal_emit_by_name(m_webrtc, "create-answer", nullptr, promise);
}

void PeerConnection::setLocalDescription(const SessionDescription &description, DoneCallback done)
{
    setDescription(true, description, std::move(done));
}

void PeerConnection::setRemoteDescription(const SessionDescription &description, DoneCallback done)
{
    setDescription(false, description, std::move(done));
}

// Validation failures are reported through failLater without reaching webrtcbin, and an op is
// recorded only after them. The mids are saved before the call, so candidates can be mapped to
// m-lines while the description is still being applied.
void PeerConnection::setDescription(bool local, const SessionDescription &description, DoneCallback done)
{
    DescriptionCallback cb;
    if (done)
        cb = [done = std::move(done)](const SessionDescription &, const QString &error) { done(error); };
    if (m_closed)
        return failLater(std::move(cb), QStringLiteral("Peer connection is closed"));
    GstWebRTCSDPType type;
    if (!sdpTypeFromText(description.type, &type))
        return failLater(std::move(cb), QStringLiteral("Unknown description type: ") + description.type);
    GstSDPMessage *msg = nullptr;
    QString error;
    if (!parseSdp(description.sdp, &msg, &error))
        return failLater(std::move(cb), error);
    // An SDP with no m-line is refused.
    if (gst_sdp_message_medias_len(msg) == 0) {
        gst_sdp_message_free(msg);
        return failLater(std::move(cb), QStringLiteral("SDP description has no media"));
    }
    (local ? m_localMids : m_remoteMids) = midsOf(msg);
    GstWebRTCSessionDescription *desc = gst_webrtc_session_description_new(type, msg); // takes msg
    const int id = addOp(local ? OpKind::SetLocal : OpKind::SetRemote, std::move(cb), description);
    GstPromise *promise = gst_promise_new_with_change_func(
        PeerConnectionCallbacks::onPromise, new PromiseContext{m_relay, id, nullptr},
        [](gpointer d) { delete static_cast<PromiseContext *>(d); });
    g_signal_emit_by_name(m_webrtc, local ? "set-local-description" : "set-remote-description", desc, promise);
    gst_webrtc_session_description_free(desc);
}

// Normalises the candidate line, maps sdpMid to an m-line through the remote mids when no index is
// given, and hands the candidate to webrtcbin; the callback always runs queued, with an empty
// string on success.
void PeerConnection::addIceCandidate(const IceCandidate &candidate, DoneCallback done)
{
    auto finish = [this, &done](const QString &error) {
        if (done)
            QMetaObject::invokeMethod(this, [done = std::move(done), error] { done(error); }, Qt::QueuedConnection);
    };
    if (m_closed)
        return finish(QStringLiteral("Peer connection is closed"));
    QString text = candidate.candidate.trimmed();
    // An empty candidate marks the end of candidates and succeeds without reaching webrtcbin.
    if (text.isEmpty())
        return finish({}); // end of candidates
    // "a=candidate:..." is accepted as well as "candidate:...".
    if (text.startsWith(u"a="))
        text.remove(0, 2);
    if (!text.startsWith(u"candidate:"))
        return finish(QStringLiteral("Not an ICE candidate"));
    // With no remote description yet, the candidate is still passed on while any op is pending,
    // since it may be a setRemoteDescription.
    if (!m_remoteDescription.isValid() && !m_ops.isEmpty()) {
        // a remote description may still be in flight; webrtcbin queues the candidate
    } else if (!m_remoteDescription.isValid()) {
        return finish(QStringLiteral("No remote description"));
    }
    int mline = -1;
    // sdpMLineIndex takes precedence over sdpMid; an unknown mid gives -1 from indexOf and is
    // refused below.
    if (candidate.sdpMLineIndex)
        mline = *candidate.sdpMLineIndex;
    else if (!candidate.sdpMid.isEmpty())
        mline = int(m_remoteMids.indexOf(candidate.sdpMid));
    if (mline < 0)
        return finish(QStringLiteral("Unknown sdpMid or sdpMLineIndex"));
    // Success is reported as soon as the signal is emitted; no result from webrtcbin is awaited.
    g_signal_emit_by_name(m_webrtc, "add-ice-candidate", guint(mline), text.toUtf8().constData());
    finish({});
}

// Builds webrtcbin's options structure, adding optional fields only when they are given; returns
// the DataChannel owned by this connection, or null when the connection is closed or webrtcbin
// refuses.
DataChannel *PeerConnection::createDataChannel(const QString &label, const DataChannelInit &init)
{
    if (m_closed)
        return nullptr;
    GstStructure *opts = gst_structure_new("application/data-channel", "ordered", G_TYPE_BOOLEAN, gboolean(init.ordered),
                                           "negotiated", G_TYPE_BOOLEAN, gboolean(init.negotiated), nullptr);
    if (init.maxRetransmits)
        gst_structure_set(opts, "max-retransmits", G_TYPE_INT, *init.maxRetransmits, nullptr);
    if (init.maxPacketLifeTime)
        gst_structure_set(opts, "max-packet-lifetime", G_TYPE_INT, *init.maxPacketLifeTime, nullptr);
    if (!init.protocol.isEmpty())
        gst_structure_set(opts, "protocol", G_TYPE_STRING, init.protocol.toUtf8().constData(), nullptr);
    if (init.id)
        gst_structure_set(opts, "id", G_TYPE_INT, *init.id, nullptr);
    GstWebRTCDataChannel *channel = nullptr;
    g_signal_emit_by_name(m_webrtc, "create-data-channel", label.toUtf8().constData(), opts, &channel);
    gst_structure_free(opts);
    if (!channel) {
        qCWarning(lcWebRtc).noquote() << "[WebRTC] cannot create data channel" << label;
        return nullptr;
    }
    adoptChannel(channel, false); // takes the reference
    // value() yields an entry with a null channel if adoptChannel did not keep it.
    return m_channels.value(channel).channel;
}

// Consumes one reference to channel on every path. announce is true for channels the peer opened:
// their handlers were connected in onDataChannel, and the dataChannel signal is emitted here.
// Channels created locally get their handlers connected and stored here.
void PeerConnection::adoptChannel(GstWebRTCDataChannel *channel, bool announce)
{
    // A closed connection or an already known channel pointer is not adopted again.
    if (m_closed || m_channels.contains(channel)) {
        gst_object_unref(channel);
        return;
    }
    auto *dc = new DataChannel(channel, this);
    ChannelEntry entry;
    entry.channel = dc;
    if (!announce)
        entry.handlers = PeerConnectionCallbacks::connectChannel(channel, m_relay);
    m_channels.insert(channel, entry);
    gst_object_unref(channel); // the DataChannel holds its own reference

    GstWebRTCDataChannelState state;
    g_object_get(channel, "ready-state", &state, nullptr);
    if (announce) {
        // The guard covers a slot that deletes the channel while handling the signal.
        QPointer<DataChannel> guard(dc);
        emit dataChannel(dc);
        if (guard && state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN)
            guard->handleState(int(state)); // open actions run once even though no change follows
    } else if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) {
        dc->handleState(int(state));
    }
}

// Refuses a closed connection, a null or ended track, and a sender whose setup fails; stream ids
// come from the non-null streams only.
RtpSender *PeerConnection::addTrack(const MediaStreamTrackPtr &track, const QList<MediaStreamPtr> &streams)
{
    if (m_closed || !track || track->readyState() != MediaStreamTrack::ReadyState::Live)
        return nullptr;
    QStringList ids;
    for (const auto &s : streams)
        if (s)
            ids << s->id();
    auto *sender = new RtpSender(m_pipeline, m_webrtc, track, ids, this);
    if (!sender->isValid()) {
        delete sender;
        return nullptr;
    }
    m_senders << sender;
    return sender;
}

// Only senders of this connection are detached; the sender object stays in m_senders.
void PeerConnection::removeTrack(RtpSender *sender)
{
    if (sender && m_senders.contains(sender))
        sender->detachTrack();
}

// The mid is filled in only when the index lies within the mids of the last local description
// passed to setLocalDescription.
void PeerConnection::onLocalCandidate(int mline, const QString &candidate)
{
    IceCandidate c;
    c.candidate = candidate;
    c.sdpMLineIndex = mline;
    if (mline >= 0 && mline < m_localMids.size())
        c.sdpMid = m_localMids.at(mline);
    emit iceCandidate(c);
}

void PeerConnection::setIceState(IceConnectionState state)
{
    // Emits only on a change.
    if (state == m_iceState)
        return;
    m_iceState = state;
    qCInfo(lcWebRtc).noquote() << "[WebRTC]" << m_name << "ICE connection state:" << stateName(state);
    emit iceConnectionStateChanged(state);
}

// Maps webrtcbin's combined connection state onto both the connection state and the ICE state; for
// example, CONNECTING gives Connecting and Checking. It is ignored after close(), which emits
// Closed itself.
void PeerConnection::onConnectionState(int gstState)
{
    if (m_closed)
        return;
    PeerConnectionState pcs = PeerConnectionState::New;
    IceConnectionState ice = IceConnectionState::New;
    switch (GstWebRTCPeerConnectionState(gstState)) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW: break;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING:
        pcs = PeerConnectionState::Connecting;
        ice = IceConnectionState::Checking;
        break;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED:
        pcs = PeerConnectionState::Connected;
        ice = IceConnectionState::Connected;
        break;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED:
        pcs = PeerConnectionState::Disconnected;
        ice = IceConnectionState::Disconnected;
        break;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED:
        pcs = PeerConnectionState::Failed;
        ice = IceConnectionState::Failed;
        break;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED:
        pcs = PeerConnectionState::Closed;
        ice = IceConnectionState::Closed;
        break;
    }
    if (pcs != m_connectionState) {
        m_connectionState = pcs;
        emit connectionStateChanged(pcs);
    }
    setIceState(ice);
}

void PeerConnection::onSignalingState(int gstState)
{
    if (m_closed)
        return;
    SignalingState s = SignalingState::Stable;
    switch (GstWebRTCSignalingState(gstState)) {
    case GST_WEBRTC_SIGNALING_STATE_STABLE: s = SignalingState::Stable; break;
    case GST_WEBRTC_SIGNALING_STATE_CLOSED: s = SignalingState::Closed; break;
    case GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_OFFER: s = SignalingState::HaveLocalOffer; break;
    case GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_OFFER: s = SignalingState::HaveRemoteOffer; break;
    case GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_PRANSWER: s = SignalingState::HaveLocalPranswer; break;
    case GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_PRANSWER: s = SignalingState::HaveRemotePranswer; break;
    }
    // A repeated state emits nothing.
    if (s == m_signalingState)
        return;
    m_signalingState = s;
    emit signalingStateChanged(s);
}

void PeerConnection::onGatheringState(int gstState)
{
    if (m_closed)
        return;
    IceGatheringState s = IceGatheringState::New;
    switch (GstWebRTCICEGatheringState(gstState)) {
    case GST_WEBRTC_ICE_GATHERING_STATE_NEW: s = IceGatheringState::New; break;
    case GST_WEBRTC_ICE_GATHERING_STATE_GATHERING: s = IceGatheringState::Gathering; break;
    case GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE: s = IceGatheringState::Complete; break;
    }
    if (s == m_gatheringState)
        return;
    m_gatheringState = s;
    emit iceGatheringStateChanged(s);
}

// Returns the track of an m-line, creating it together with its hub and stream the first time. Ids
// from the SDP are used only if the m-line is first seen there; created tells the caller to emit
// track().
MediaStreamTrackPtr PeerConnection::remoteTrackFor(int mline, const QString &kind, const QString &trackId,
                                                   const QString &streamId, bool *created,
                                                   QList<MediaStreamPtr> *streams)
{
    *created = false;
    auto it = m_remoteTracks.find(mline);
    if (it != m_remoteTracks.end()) {
        *streams = it->streams;
        return it->track;
    }
    RemoteTrack rt;
    rt.track = MediaStreamTrack::createRemote(trackId, kind, m_incoming->hubFor(mline));
    // A track always comes with a stream: the one named by the offer, else a default one.
    const QString sid = streamId.isEmpty() || streamId == u"-" ? QStringLiteral("default") : streamId;
    MediaStreamPtr &stream = m_remoteStreams[sid];
    if (!stream)
        stream = std::make_shared<MediaStream>(sid);
    stream->addTrack(rt.track);
    rt.streams = {stream};
    m_remoteTracks.insert(mline, rt);
    *created = true;
    *streams = rt.streams;
    return rt.track;
}

// Runs after a remote description has been applied. It walks the m-lines and makes a track for
// each audio or video m-line that the peer sends on.
void PeerConnection::createRemoteTracks()
{
    GstSDPMessage *msg = nullptr;
    QString error;
    if (!parseSdp(m_remoteDescription.sdp, &msg, &error))
        return;
    QList<TrackEvent> events;
    for (guint i = 0; i < gst_sdp_message_medias_len(msg); ++i) {
        const GstSDPMedia *media = gst_sdp_message_get_media(msg, i);
        const QString kind = QString::fromUtf8(gst_sdp_media_get_media(media));
        if (kind != u"video" && kind != u"audio")
            continue;
        if (gst_sdp_media_get_port(media) == 0 || gst_sdp_media_get_attribute_val(media, "recvonly")
            || gst_sdp_media_get_attribute_val(media, "inactive"))
            continue; // the peer sends nothing on this m-line
        // An msid of "s1 t1" gives stream s1 and track t1; a missing msid gives empty ids, so the
        // track gets a generated id and the default stream.
        const QStringList msid = QString::fromUtf8(gst_sdp_media_get_attribute_val(media, "msid")).split(u' ');
        bool created = false;
        QList<MediaStreamPtr> streams;
        MediaStreamTrackPtr t = remoteTrackFor(int(i), kind, msid.value(1), msid.value(0), &created, &streams);
        if (created)
            events << TrackEvent{t, streams};
    }
    gst_sdp_message_free(msg);
    // Events go out only after parsing is done, and a slot that closes the connection stops the
    // remaining ones.
    for (const TrackEvent &e : std::as_const(events)) {
        if (m_closed)
            return;
        emit track(e);
    }
}

// Runs on the UI thread for each decoded VP8 pad. The track may already exist from the SDP; the
// tee is attached as its RTP tap only once, and track() is emitted only if this call created the
// track.
void PeerConnection::onRemoteMedia(int mline, const QString &kind, GstElement *tee)
{
    if (m_closed)
        return;
    bool created = false;
    QList<MediaStreamPtr> streams;
    MediaStreamTrackPtr t = remoteTrackFor(mline, kind, {}, {}, &created, &streams);
    // The same entry that remoteTrackFor has just found or inserted.
    RemoteTrack &rt = m_remoteTracks[mline];
    if (!rt.tee) {
        rt.tee = GST_ELEMENT(gst_object_ref(tee));
        t->addRtpTap({m_pipeline, tee});
    }
    if (created)
        emit track(TrackEvent{t, streams});
}

// A second call, or a call on a connection that never had a webrtcbin, returns at once.
void PeerConnection::close()
{
    if (m_closed && !m_webrtc)
        return;
    const bool wasOpen = !m_closed;
    m_closed = true;

    // Pending operations fail (queued, like every callback); their webrtcbin
    // replies are ignored.
    const auto ops = std::exchange(m_ops, {});
    for (const PendingOp &op : ops)
        failLater(op.done, QStringLiteral("Peer connection closed"));

    for (auto it = m_channels.begin(); it != m_channels.end(); ++it) {
        for (gulong id : std::as_const(it->handlers))
            g_signal_handler_disconnect(it.key(), id);
        it->handlers.clear();
    }
    if (m_relay)
        m_relay->clearTarget();

    // Senders are released before the pipeline is disposed.
    for (RtpSender *sender : std::as_const(m_senders))
        sender->releaseFromPipeline();
    for (RemoteTrack &rt : m_remoteTracks) {
        if (rt.tee) {
            // Removing the tap emits rtpTapRemoved first, so a recorder on this tee finishes while
            // the pipeline still exists.
            rt.track->removeRtpTap(rt.tee);
            gst_object_unref(rt.tee);
            rt.tee = nullptr;
        }
        rt.track->markEnded({});
    }
    // Channels close through their own signals, each with a closed() once.
    const auto channels = m_channels;
    // A copy is iterated so that changes to m_channels during detach do not disturb the loop.
    for (const ChannelEntry &entry : channels)
        if (entry.channel)
            entry.channel->detach();

    if (m_pipeline) {
        disposeAsync(m_pipeline); // webrtcbin stops its threads; not on this thread
        m_pipeline = nullptr;
        m_webrtc = nullptr;
    }

    // Only the call that actually closed an open connection queues the Closed signals.
    if (wasOpen) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_signalingState != SignalingState::Closed) {
                    m_signalingState = SignalingState::Closed;
                    emit signalingStateChanged(m_signalingState);
                }
                if (m_connectionState != PeerConnectionState::Closed) {
                    m_connectionState = PeerConnectionState::Closed;
                    emit connectionStateChanged(m_connectionState);
                }
                setIceState(IceConnectionState::Closed);
            },
            Qt::QueuedConnection);
    }
}

} // namespace zuno::webrtc
