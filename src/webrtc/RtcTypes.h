// Records and enums of the WebRTC layer, named after the W3C WebRTC API.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace zuno::webrtc {
Q_NAMESPACE

// Completion of an asynchronous operation: an empty text means success,
// otherwise a short English error text that a controller may show.
using DoneCallback = std::function<void(const QString &error)>;

struct SessionDescription
{
    QString type; // "offer", "answer", "pranswer", "rollback"
    QString sdp;

    bool isValid() const { return !type.isEmpty(); }
    QVariantMap toMap() const;
    static SessionDescription fromMap(const QVariantMap &map);
};

using DescriptionCallback = std::function<void(const SessionDescription &description, const QString &error)>;

struct IceCandidate
{
    QString candidate;
    QString sdpMid;                  // empty when unknown
    std::optional<int> sdpMLineIndex;

    QVariantMap toMap() const;
    static IceCandidate fromMap(const QVariantMap &map);
};

struct IceServer
{
    QStringList urls;
    QString username;
    QString credential;
};

// The configuration map of the remote-session API plus options of this layer:
//   "iceServers": [{"urls": text or list, "username"?, "credential"?}]
//   "iceTransportPolicy": "all" (default) or "relay"
//   "localAddresses": [text]   restrict ICE to these local addresses (tests: ["127.0.0.1"])
//   "jitterBufferLatencyMs": int   receive jitter-buffer latency (default 0: lowest delay)
struct RtcConfiguration
{
    QList<IceServer> iceServers;
    bool relayOnly = false;
    QStringList localAddresses;
    int jitterBufferLatencyMs = 0;

    static RtcConfiguration fromMap(const QVariantMap &map);
};

enum class IceConnectionState { New, Checking, Connected, Completed, Failed, Disconnected, Closed };
enum class PeerConnectionState { New, Connecting, Connected, Disconnected, Failed, Closed };
enum class SignalingState { Stable, HaveLocalOffer, HaveRemoteOffer, HaveLocalPranswer, HaveRemotePranswer, Closed };
enum class IceGatheringState { New, Gathering, Complete };
Q_ENUM_NS(IceConnectionState)
Q_ENUM_NS(PeerConnectionState)
Q_ENUM_NS(SignalingState)
Q_ENUM_NS(IceGatheringState)

// Standard lower-case names ("checking", "have-local-offer", ...).
QString stateName(IceConnectionState state);
QString stateName(PeerConnectionState state);
QString stateName(SignalingState state);
QString stateName(IceGatheringState state);

struct DataChannelInit
{
    bool ordered = true;
    std::optional<int> maxRetransmits;
    std::optional<int> maxPacketLifeTime;
    QString protocol;
    bool negotiated = false;
    std::optional<int> id;
};

struct RtpEncodingParameters
{
    bool active = true;
    std::optional<qint64> maxBitrate;     // bit/s
    std::optional<qint64> minBitrate;     // bit/s
    std::optional<double> maxFramerate;
    double scaleResolutionDownBy = 1.0;
    QString priority = QStringLiteral("low"); // "very-low", "low", "medium", "high"
    int numTemporalLayers = 1;
};

struct RtpParameters
{
    QList<RtpEncodingParameters> encodings;
    QString degradationPreference = QStringLiteral("balanced"); // "maintain-framerate", "maintain-resolution", "balanced"
};

} // namespace zuno::webrtc
