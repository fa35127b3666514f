// A WebRTC peer connection (W3C RTCPeerConnection) over GStreamer webrtcbin.
//
// Ownership: the owner (a controller) holds the PeerConnection; it owns its data
// channels, senders and remote tracks' frame sources. Destroying it closes it
// quietly: neither it nor its channels emit anything from the destructor.
// Threading: create and use it on one thread with a Qt event loop (the UI thread).
// Every signal and every callback runs on that thread, queued; callbacks of
// operations still pending when the object is destroyed are dropped, and those
// pending at close() complete with an error. No method blocks on the network:
// webrtcbin negotiates on its own thread ("zpcN:pc") and the pipeline is torn
// down on a background thread.
//
// ICE states: webrtcbin's own "ice-connection-state" can stay "new" on a
// connection without media, so iceConnectionState() is derived from the
// transport's connection state: new -> new, connecting -> checking,
// connected -> connected, disconnected -> disconnected, failed -> failed,
// closed -> closed.
#pragma once

#include "webrtc/DataChannel.h"
#include "webrtc/MediaStream.h"
#include "webrtc/RtcTypes.h"
#include "webrtc/RtpSender.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QVariantMap>

namespace zuno::webrtc {

struct PeerConnectionCallbacks;
namespace detail {
class Relay;
struct IncomingMedia;
} // namespace detail

struct TrackEvent
{
    MediaStreamTrackPtr track;
    QList<MediaStreamPtr> streams;
};

class PeerConnection : public QObject
{
    Q_OBJECT
public:
    // configuration: see RtcConfiguration (the "iceServers" map of the remote-session
    // API plus "iceTransportPolicy", "localAddresses", "jitterBufferLatencyMs").
    explicit PeerConnection(const QVariantMap &configuration, QObject *parent = nullptr);
    ~PeerConnection() override;

    // Starts GStreamer and the process's DTLS certificate in the background, so
    // that the first offer is quick. Optional; the first PeerConnection,
    // DesktopCapturer or capture does it too. Returns at once.
    static void prewarm();

    void createOffer(DescriptionCallback done);
    void createAnswer(DescriptionCallback done);
    void setLocalDescription(const SessionDescription &description, DoneCallback done = {});
    void setRemoteDescription(const SessionDescription &description, DoneCallback done = {});
    // A candidate with an empty text (end of candidates) is accepted and ignored.
    void addIceCandidate(const IceCandidate &candidate, DoneCallback done = {});

    SessionDescription localDescription() const { return m_localDescription; }
    SessionDescription remoteDescription() const { return m_remoteDescription; }

    // In-band channel; nullptr when the connection is closed or webrtcbin refuses.
    DataChannel *createDataChannel(const QString &label, const DataChannelInit &init = {});

    // Sends a local video track; nullptr when it cannot be sent.
    RtpSender *addTrack(const MediaStreamTrackPtr &track, const QList<MediaStreamPtr> &streams = {});
    // Stops feeding the sender from its track (no renegotiation).
    void removeTrack(RtpSender *sender);
    QList<RtpSender *> getSenders() const { return m_senders; }

    IceConnectionState iceConnectionState() const { return m_iceState; }
    PeerConnectionState connectionState() const { return m_connectionState; }
    SignalingState signalingState() const { return m_signalingState; }
    IceGatheringState iceGatheringState() const { return m_gatheringState; }

    // Closes the connection: channels close, remote tracks end, pending operations
    // fail. State signals with "closed" follow (queued). Safe to call twice.
    void close();
    bool isClosed() const { return m_closed; }

    // Name of the webrtcbin element (its negotiation thread is "<name>:pc").
    QString name() const { return m_name; }

signals:
    void iceCandidate(const zuno::webrtc::IceCandidate &candidate);
    void iceConnectionStateChanged(zuno::webrtc::IceConnectionState state);
    void connectionStateChanged(zuno::webrtc::PeerConnectionState state);
    void signalingStateChanged(zuno::webrtc::SignalingState state);
    void iceGatheringStateChanged(zuno::webrtc::IceGatheringState state);
    void dataChannel(zuno::webrtc::DataChannel *channel);
    void track(const zuno::webrtc::TrackEvent &event);

private:
    friend struct PeerConnectionCallbacks;
    enum class OpKind { Offer, Answer, SetLocal, SetRemote };
    struct PendingOp
    {
        OpKind kind;
        DescriptionCallback done;
        SessionDescription description; // for set-local/remote: the description being set
    };

    int addOp(OpKind kind, DescriptionCallback done, const SessionDescription &description = {});
    void completeOp(int id, const SessionDescription &description, const QString &error);
    void failLater(DescriptionCallback done, const QString &error);
    void setDescription(bool local, const SessionDescription &description, DoneCallback done);
    void configureIce(const RtcConfiguration &config);

    // Handlers on this thread for events from webrtcbin.
    void onConnectionState(int gstState);
    void onSignalingState(int gstState);
    void onGatheringState(int gstState);
    void onLocalCandidate(int mline, const QString &candidate);
    void adoptChannel(GstWebRTCDataChannel *channel, bool announce);
    void onRemoteMedia(int mline, const QString &kind, GstElement *tee);
    void createRemoteTracks();
    MediaStreamTrackPtr remoteTrackFor(int mline, const QString &kind, const QString &trackId, const QString &streamId,
                                       bool *created, QList<MediaStreamPtr> *streams);

    void setIceState(IceConnectionState state);

    QString m_name;
    GstElement *m_pipeline = nullptr;
    GstElement *m_webrtc = nullptr;
    std::shared_ptr<detail::Relay> m_relay;
    std::shared_ptr<detail::IncomingMedia> m_incoming;
    bool m_closed = false;

    QHash<int, PendingOp> m_ops;
    int m_nextOp = 1;

    SessionDescription m_localDescription;
    SessionDescription m_remoteDescription;
    QStringList m_localMids;
    QStringList m_remoteMids;

    IceConnectionState m_iceState = IceConnectionState::New;
    PeerConnectionState m_connectionState = PeerConnectionState::New;
    SignalingState m_signalingState = SignalingState::Stable;
    IceGatheringState m_gatheringState = IceGatheringState::New;

    struct ChannelEntry
    {
        DataChannel *channel = nullptr;
        QList<gulong> handlers;
    };
    QHash<GstWebRTCDataChannel *, ChannelEntry> m_channels;
    QList<RtpSender *> m_senders;

    struct RemoteTrack
    {
        MediaStreamTrackPtr track;
        QList<MediaStreamPtr> streams;
        GstElement *tee = nullptr;
    };
    QMap<int, RemoteTrack> m_remoteTracks; // by m-line
    QHash<QString, MediaStreamPtr> m_remoteStreams;
};

} // namespace zuno::webrtc
