/*
 * Converts signaling values between their structs and the QVariantMap form used by the
 * remote-session API, and gives each state enum its lowercase name. Descriptions map to "type" and
 * "sdp". Candidates map optional fields to null when unset. Reading a configuration drops servers
 * without URLs and falls back to defaults for policy, local addresses and latency.
 */
#include "webrtc/RtcTypes.h"

namespace zuno::webrtc {

QVariantMap SessionDescription::toMap() const
{
    return {{QStringLiteral("type"), type}, {QStringLiteral("sdp"), sdp}};
}

SessionDescription SessionDescription::fromMap(const QVariantMap &map)
{
    return {map.value(QStringLiteral("type")).toString(), map.value(QStringLiteral("sdp")).toString()};
}

QVariantMap IceCandidate::toMap() const
{
    QVariantMap m{{QStringLiteral("candidate"), candidate}};
    // An empty sdpMid is written as a null QVariant, not "", so the receiver sees the field as
    // absent.
    m.insert(QStringLiteral("sdpMid"), sdpMid.isEmpty() ? QVariant() : QVariant(sdpMid));
    // The optional index is tested for presence, not value, so an index of 0 is still written as 0
    // rather than null.
    m.insert(QStringLiteral("sdpMLineIndex"), sdpMLineIndex ? QVariant(*sdpMLineIndex) : QVariant());
    return m;
}

IceCandidate IceCandidate::fromMap(const QVariantMap &map)
{
    IceCandidate c;
    c.candidate = map.value(QStringLiteral("candidate")).toString();
    c.sdpMid = map.value(QStringLiteral("sdpMid")).toString();
    const QVariant idx = map.value(QStringLiteral("sdpMLineIndex"));
    bool ok = false;
    const int i = idx.toInt(&ok);
    // The index is set only when the value is present, not null and convertible. For example, 2 or
    // "2" gives 2, while "x" or null leaves it unset, so a missing index stays distinct from 0.
    if (idx.isValid() && !idx.isNull() && ok)
        c.sdpMLineIndex = i;
    return c;
}

RtcConfiguration RtcConfiguration::fromMap(const QVariantMap &map)
{
    RtcConfiguration c;
    for (const QVariant &v : map.value(QStringLiteral("iceServers")).toList()) {
        const QVariantMap s = v.toMap();
        IceServer server;
        // "urls" is preferred, and "url" is read only when "urls" is missing. A single string
        // becomes a one-element list; any other value goes through toStringList.
        const QVariant urls = s.value(QStringLiteral("urls"), s.value(QStringLiteral("url")));
        if (urls.typeId() == QMetaType::QString)
            server.urls << urls.toString();
        else
            server.urls = urls.toStringList();
        server.username = s.value(QStringLiteral("username")).toString();
        server.credential = s.value(QStringLiteral("credential")).toString();
        // A server with no URL is skipped.
        if (!server.urls.isEmpty())
            c.iceServers << server;
    }
    // Only the exact text "relay" turns relayOnly on; a missing or other policy leaves it off.
    c.relayOnly = map.value(QStringLiteral("iceTransportPolicy")).toString() == u"relay";
    c.localAddresses = map.value(QStringLiteral("localAddresses")).toStringList();
    // ICE leaves loopback out unless told: a machine (or a private network
    // namespace) with only loopback names its addresses here, comma-separated.
    if (c.localAddresses.isEmpty() && qEnvironmentVariableIsSet("ZUNO_ICE_LOCAL_ADDRESSES"))
        c.localAddresses = qEnvironmentVariable("ZUNO_ICE_LOCAL_ADDRESSES").split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Missing, non-numeric or negative values become 0; for example, -50 gives 0.
    c.jitterBufferLatencyMs = qMax(0, map.value(QStringLiteral("jitterBufferLatencyMs"), 0).toInt());
    return c;
}

QString stateName(IceConnectionState s)
{
    switch (s) {
    case IceConnectionState::New: return QStringLiteral("new");
    case IceConnectionState::Checking: return QStringLiteral("checking");
    case IceConnectionState::Connected: return QStringLiteral("connected");
    case IceConnectionState::Completed: return QStringLiteral("completed");
    case IceConnectionState::Failed: return QStringLiteral("failed");
    case IceConnectionState::Disconnected: return QStringLiteral("disconnected");
    case IceConnectionState::Closed: return QStringLiteral("closed");
    }
    // Reached only for a value outside the listed enumerators, which yields an empty string.
    return {};
}

QString stateName(PeerConnectionState s)
{
    switch (s) {
    case PeerConnectionState::New: return QStringLiteral("new");
    case PeerConnectionState::Connecting: return QStringLiteral("connecting");
    case PeerConnectionState::Connected: return QStringLiteral("connected");
    case PeerConnectionState::Disconnected: return QStringLiteral("disconnected");
    case PeerConnectionState::Failed: return QStringLiteral("failed");
    case PeerConnectionState::Closed: return QStringLiteral("closed");
    }
    return {};
}

QString stateName(SignalingState s)
{
    switch (s) {
    case SignalingState::Stable: return QStringLiteral("stable");
    case SignalingState::HaveLocalOffer: return QStringLiteral("have-local-offer");
    case SignalingState::HaveRemoteOffer: return QStringLiteral("have-remote-offer");
    case SignalingState::HaveLocalPranswer: return QStringLiteral("have-local-pranswer");
    case SignalingState::HaveRemotePranswer: return QStringLiteral("have-remote-pranswer");
    case SignalingState::Closed: return QStringLiteral("closed");
    }
    return {};
}

QString stateName(IceGatheringState s)
{
    switch (s) {
    case IceGatheringState::New: return QStringLiteral("new");
    case IceGatheringState::Gathering: return QStringLiteral("gathering");
    case IceGatheringState::Complete: return QStringLiteral("complete");
    }
    return {};
}

} // namespace zuno::webrtc
