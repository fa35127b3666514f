// The sending side of one track in a PeerConnection (W3C RTCRtpSender).
//
// Each sender owns its own encoding chain inside the peer connection's pipeline:
//   frames of the track -> rate limit -> BGRx to I420 and scaling (libyuv)
//          -> appsrc (1 frame, leaky) -> vp8enc -> rtpvp8pay -> tee -> webrtcbin
// A frame is converted only when the encoder is ready for it; while the encoder
// is busy the newest frame waits and older ones are dropped, so latency stays at
// one frame. A picture that stops changing is encoded a few more times, then
// once a second (a key-frame request or new parameters let a frame through). Encoding parameters change the running encoder, rate and scaler; no
// renegotiation happens.
//
// Ownership: owned by its PeerConnection. Threading: UI thread only.
#pragma once

#include "webrtc/MediaStreamTrack.h"
#include "webrtc/RtcTypes.h"

#include <QObject>

typedef struct _GstWebRTCRTPSender GstWebRTCRTPSender;

namespace zuno::webrtc {

namespace detail {
struct SenderChain;
}

class RtpSender : public QObject
{
    Q_OBJECT
public:
    ~RtpSender() override;

    MediaStreamTrackPtr track() const { return m_track; }
    QStringList streamIds() const { return m_streamIds; }
    // The kind of the track this sender was created for ("video").
    QString kind() const { return m_kind; }

    RtpParameters getParameters() const { return m_parameters; }
    // Applies the parameters to the running encoder. Fails (through done) when
    // the parameters are out of range; done runs on this thread.
    void setParameters(const RtpParameters &parameters, DoneCallback done = {});

    // Current encoder settings, for diagnostics and tests.
    struct Applied
    {
        int targetBitrate = 0;
        int maxRate = 0;
        int width = 0;
        int height = 0;
        bool resizeAllowed = false;
        int dropframeThreshold = 0;
    };
    Applied applied() const;

private:
    friend class PeerConnection;
    RtpSender(GstElement *pipeline, GstElement *webrtc, const MediaStreamTrackPtr &track,
              const QStringList &streamIds, QObject *parent);
    bool isValid() const { return m_chain != nullptr; }
    void detachTrack();
    void releaseFromPipeline();
    QString apply(const RtpParameters &parameters);

    MediaStreamTrackPtr m_track;
    QString m_kind;
    QStringList m_streamIds;
    RtpParameters m_parameters;
    std::shared_ptr<detail::SenderChain> m_chain;
    int m_hubSink = 0;
};

} // namespace zuno::webrtc
