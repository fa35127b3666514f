#pragma once

#include "webrtc/DesktopCapturer.h"
#include "webrtc/MediaStream.h"

#include <QVariantMap>

#include <functional>
#include <optional>

namespace zuno {

// Turns the chosen desktop source into a local video stream (no audio: the host
// never sends sound).
class ScreenCaptureHelper {
public:
    using Done = std::function<void(const webrtc::MediaStreamPtr &stream, const QString &error)>;

    // The display-media constraints of a capture at `frameRate`.
    static QVariantMap constraints(double frameRate, const QString &sourceId);

    // Refreshes the capturer's list for the source's type (when a capturer is
    // given), then captures. Fails without a source. `done` runs on `context`'s thread.
    static void captureScreen(double frameRate, const std::optional<webrtc::DesktopCaptureSource> &desktopSource,
                              webrtc::DesktopCapturer *capturer, QObject *context, Done done);
};

} // namespace zuno
