#pragma once

#include "HostRuntimeSettings.h"
#include "webrtc/RtcTypes.h"

namespace zuno {

namespace webrtc {
class PeerConnection;
}

// Encoding parameters of the host's outgoing video, from the viewer's runtime
// settings: bitrate by quality name, a floor of one sixth (at least 512 kbit/s),
// the target frame rate, the scale-down factor and the priority/degradation pair.
class OutgoingVideoTuning {
public:
    static constexpr qint64 kMinBitrateFloor = 512000;

    // "low" 4 Mbit/s, "medium" 10 Mbit/s, anything else 20 Mbit/s.
    static qint64 maxBitrateFor(const QString &audioQuality);
    static qint64 minBitrateFor(qint64 maxBitrate);
    // 1 / scale, limited to 1.0..2.5.
    static double scaleDownFor(double resolutionScale);

    // The parameters to write back for a sender whose current ones are `current`.
    // A sender without encodings gets one new encoding.
    static webrtc::RtpParameters tune(webrtc::RtpParameters current, const HostRuntimeSettings &settings);

    // Applies tune() to every video sender of `pc`; errors are swallowed.
    static void apply(webrtc::PeerConnection *pc, const HostRuntimeSettings &settings);
};

} // namespace zuno
