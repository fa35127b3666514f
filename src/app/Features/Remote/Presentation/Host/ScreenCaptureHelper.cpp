/*
 * Starts a screen capture for a chosen desktop source. constraints() builds a video-only
 * constraint map, and captureScreen() passes it to webrtc::MediaDevices::getDisplayMedia, then
 * forwards the stream or error to the caller's callback. A missing source is reported through the
 * same callback, queued on context, so callers see one asynchronous path for both success and
 * failure.
 */
#include "ScreenCaptureHelper.h"

#include "webrtc/MediaDevices.h"

#include <QPointer>

namespace zuno {

// The source is pinned with an exact deviceId, and only frameRate varies per call; every size and
// rate bound is fixed. For example, any call gives width min 1280 / ideal 2560 and height min 720
// / ideal 1440.
QVariantMap ScreenCaptureHelper::constraints(double frameRate, const QString &sourceId)
{
    const QVariantMap mandatory{{QStringLiteral("frameRate"), frameRate},
                                {QStringLiteral("minFrameRate"), 30},
                                {QStringLiteral("maxFrameRate"), 60},
                                {QStringLiteral("minWidth"), 1280},
                                {QStringLiteral("minHeight"), 720},
                                {QStringLiteral("maxWidth"), 3840},
                                {QStringLiteral("maxHeight"), 2160}};
    const QVariantMap video{
        {QStringLiteral("deviceId"), QVariantMap{{QStringLiteral("exact"), sourceId}}},
        {QStringLiteral("frameRate"), frameRate},
        {QStringLiteral("width"), QVariantMap{{QStringLiteral("min"), 1280}, {QStringLiteral("ideal"), 2560}}},
        {QStringLiteral("height"), QVariantMap{{QStringLiteral("min"), 720}, {QStringLiteral("ideal"), 1440}}},
        {QStringLiteral("mandatory"), mandatory}};
    return {{QStringLiteral("audio"), false}, {QStringLiteral("video"), video}};
}

void ScreenCaptureHelper::captureScreen(double frameRate,
                                        const std::optional<webrtc::DesktopCaptureSource> &desktopSource,
                                        webrtc::DesktopCapturer *capturer, QObject *context, Done done)
{
    if (!desktopSource) {
        // The callback is queued rather than called at once, so done never runs inside
        // captureScreen. The guard skips it if context is destroyed before the event is delivered.
        QPointer<QObject> guard(context);
        QMetaObject::invokeMethod(
            context,
            [guard, done]() {
                if (guard)
                    done(nullptr, QStringLiteral("Invalid argument: a desktop source is required"));
            },
            Qt::QueuedConnection);
        return;
    }
    // Refreshes the capturer's sources for this source type before the capture request is made.
    if (capturer)
        capturer->updateSources({desktopSource->type});
    webrtc::MediaDevices::getDisplayMedia(constraints(frameRate, desktopSource->id), context,
                                          [done](const webrtc::MediaStreamPtr &stream, const QString &error) {
                                              done(stream, error);
                                          });
}

} // namespace zuno
