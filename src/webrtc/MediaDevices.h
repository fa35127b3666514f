// Local media: desktop capture in the manner of getDisplayMedia(), and a test
// pattern source.
//
// Capture pipeline of a desktop source (one per track, its own thread):
//   X11 capture (BGRx, see X11Capture.h) -> videoconvert -> videoscale -> BGRx
//   at the chosen size and frame rate -> frames to the track's consumers
// Encoding happens per sender (see RtpSender). Threading: call on the UI thread;
// callbacks run there.
#pragma once

#include "webrtc/MediaStream.h"

#include <QSize>
#include <QVariantMap>

#include <functional>

namespace zuno::webrtc {

// What a display-media request asks for, read from media-capture constraints:
//   {"audio": false, "video": {"deviceId": {"exact": id}, "frameRate": n,
//    "width": {"min", "ideal", "max"}, "height": {...},
//    "mandatory": {"frameRate", "minFrameRate", "maxFrameRate", "minWidth",
//                  "minHeight", "maxWidth", "maxHeight"}}}
struct DisplayMediaConstraints
{
    QString sourceId;
    bool audio = false;
    double frameRate = 30;
    double minFrameRate = 1;
    double maxFrameRate = 60;
    QSize minSize;
    QSize idealSize;
    QSize maxSize;

    static DisplayMediaConstraints fromMap(const QVariantMap &constraints);
    // Output size for a source of the given size: the source's own size, made
    // smaller (keeping the aspect) to fit the maximum. A capture is never scaled
    // up, so a source below the minimum keeps its size. Even numbers (encoder).
    QSize outputSize(const QSize &sourceSize) const;
    // frameRate limited to minFrameRate..maxFrameRate.
    double effectiveFrameRate() const;
};

class MediaDevices
{
public:
    using StreamCallback = std::function<void(const MediaStreamPtr &stream, const QString &error)>;

    // Captures the desktop source named by the constraints' deviceId. done runs
    // on context's thread (dropped if context is gone). Fails when no source is
    // named, the source does not exist, or audio is asked for.
    static void getDisplayMedia(const QVariantMap &constraints, QObject *context, StreamCallback done);

    // A live test picture (moving pattern) as a video track, for tests and demos.
    static MediaStreamPtr createTestPatternStream(const QSize &size = {1280, 720}, double frameRate = 30,
                                                  const QString &pattern = QStringLiteral("smpte"));
};

} // namespace zuno::webrtc
