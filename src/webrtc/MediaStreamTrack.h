// A media track (W3C MediaStreamTrack). Video tracks carry BGRx frames to their
// consumers: senders of peer connections, VideoView items, VideoFrameSinks and
// MediaRecorders.
//
// Ownership: tracks are shared (std::shared_ptr); a local track owns its capture
// pipeline and stops it in stop() or when the last owner lets go; a remote track's
// frames come from its PeerConnection and end with it. Threading: use a track on
// the UI thread that created it; its signals are emitted there.
#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

#include "webrtc/FrameHub.h"

namespace zuno::webrtc {

class MediaStreamTrack : public QObject, public std::enable_shared_from_this<MediaStreamTrack>
{
    Q_OBJECT
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString kind READ kind CONSTANT)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
public:
    enum class ReadyState { Live, Ended };
    Q_ENUM(ReadyState)

    struct Settings
    {
        int width = 0;
        int height = 0;
        double frameRate = 0;
        QString deviceId; // desktop source identifier of a capture track
    };

    ~MediaStreamTrack() override;

    QString id() const { return m_id; }
    QString kind() const { return m_kind; } // "video" or "audio"
    QString label() const { return m_label; }
    bool isRemote() const { return m_remote; }

    // A disabled video track delivers no frames to its consumers (views keep the
    // last picture; a sender sends nothing until enabled again).
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    ReadyState readyState() const { return m_readyState; }
    // Stops the capture of a local track (its pipeline is released off this
    // thread) or detaches a remote one. Emits ended() once.
    void stop();

    Settings settings() const { return m_settings; }

    // The desktop rectangle that a screen or window capture shows, in root-window
    // coordinates; followed while a captured window moves. Empty for other tracks.
    QRect captureRect() const { return m_captureRect; }

    // --- internal to the WebRTC layer ---
    struct RtpTap
    {
        GstElement *bin = nullptr; // the bin that holds tee
        GstElement *tee = nullptr; // carries the track's VP8 RTP packets
    };
    static std::shared_ptr<MediaStreamTrack> createLocal(const QString &kind, const QString &label,
                                                         detail::FrameHubPtr hub, GstElement *pipeline,
                                                         const Settings &settings);
    static std::shared_ptr<MediaStreamTrack> createRemote(const QString &id, const QString &kind,
                                                          detail::FrameHubPtr hub);
    detail::FrameHubPtr hub() const { return m_hub; }
    void addRtpTap(const RtpTap &tap);
    void removeRtpTap(GstElement *tee);
    std::optional<RtpTap> rtpTap() const;
    void followCaptureRect(std::function<QRect()> query, int intervalMs);
    void setCaptureRect(const QRect &rect);
    void markEnded(const QString &reason);

signals:
    void enabledChanged(bool enabled);
    void ended();
    void captureRectChanged(const QRect &rect);
    // internal: a tap goes away (its pipeline is being torn down)
    void rtpTapRemoved(GstElement *tee);

private:
    MediaStreamTrack() = default;

    QString m_id;
    QString m_kind;
    QString m_label;
    bool m_remote = false;
    bool m_enabled = true;
    ReadyState m_readyState = ReadyState::Live;
    Settings m_settings;
    QRect m_captureRect;
    detail::FrameHubPtr m_hub;
    GstElement *m_pipeline = nullptr;
    QList<RtpTap> m_taps;
    QTimer m_rectTimer;
    std::function<QRect()> m_rectQuery;
};

using MediaStreamTrackPtr = std::shared_ptr<MediaStreamTrack>;

} // namespace zuno::webrtc
