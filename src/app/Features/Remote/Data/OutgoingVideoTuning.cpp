#include "OutgoingVideoTuning.h"

#include "webrtc/PeerConnection.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcTuning, "zuno.remote.host.video")
}

namespace zuno {

qint64 OutgoingVideoTuning::maxBitrateFor(const QString &audioQuality)
{
    if (audioQuality == QLatin1String("low"))
        return 4000000;
    if (audioQuality == QLatin1String("medium"))
        return 10000000;
    return 20000000;
}

qint64 OutgoingVideoTuning::minBitrateFor(qint64 maxBitrate)
{
    return qMin(qMax(maxBitrate / 6, kMinBitrateFloor), maxBitrate);
}

double OutgoingVideoTuning::scaleDownFor(double resolutionScale)
{
    if (!(resolutionScale > 0))
        return 2.5;
    return qBound(1.0, 1.0 / resolutionScale, 2.5);
}

webrtc::RtpParameters OutgoingVideoTuning::tune(webrtc::RtpParameters current, const HostRuntimeSettings &settings)
{
    if (current.encodings.isEmpty()) {
        webrtc::RtpEncodingParameters fresh;
        fresh.active = true;
        fresh.numTemporalLayers = 1;
        fresh.scaleResolutionDownBy = 1.0;
        fresh.priority = QStringLiteral("low");
        current.encodings.append(fresh);
    }
    const qint64 maxBitrate = maxBitrateFor(settings.audioQuality);
    for (webrtc::RtpEncodingParameters &encoding : current.encodings) {
        encoding.maxBitrate = maxBitrate;
        encoding.minBitrate = minBitrateFor(maxBitrate);
        encoding.maxFramerate = double(settings.targetFps);
        encoding.scaleResolutionDownBy = scaleDownFor(settings.resolutionScale);
        encoding.priority = settings.adaptiveQuality ? QStringLiteral("medium") : QStringLiteral("high");
    }
    current.degradationPreference =
        settings.adaptiveQuality ? QStringLiteral("balanced") : QStringLiteral("maintain-resolution");
    return current;
}

void OutgoingVideoTuning::apply(webrtc::PeerConnection *pc, const HostRuntimeSettings &settings)
{
    if (!pc)
        return;
    for (webrtc::RtpSender *sender : pc->getSenders()) {
        if (!sender || sender->kind() != QLatin1String("video"))
            continue;
        sender->setParameters(tune(sender->getParameters(), settings), [](const QString &error) {
            if (!error.isEmpty())
                qCDebug(lcTuning).noquote() << QStringLiteral("[Host] video tuning refused: ") + error;
        });
    }
}

} // namespace zuno
