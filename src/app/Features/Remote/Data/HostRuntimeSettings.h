#pragma once

#include <QJsonObject>
#include <QString>

namespace zuno {

// The viewer's runtime settings as the host applies them ("session-settings").
// Values keep across shares of one host screen; a new screen starts from these
// defaults.
struct HostRuntimeSettings {
    static constexpr qint64 kMiB = 1024 * 1024;
    static constexpr int kDefaultMaxFileMb = 200;

    QString clipboardSyncMode = QStringLiteral("bidirectional");
    bool autoAcceptFiles = false;
    qint64 maxFileBytes = kDefaultMaxFileMb * kMiB;
    bool adaptiveQuality = true;
    int targetFps = 60;
    double resolutionScale = 1.0;
    QString audioQuality = QStringLiteral("high");
    int keepAliveSeconds = 15;

    // Applies the keys the host reads, in a fixed order, clamped to their limits.
    // A value of the wrong JSON type stops at that key (earlier keys stay applied)
    // and answers false. An absent "maxFileSizeMb" resets the limit to 200 MiB.
    bool apply(const QJsonObject &map);

    // Clipboard directions of the current mode.
    bool hostMaySend() const;
    bool hostMayReceive() const;
    // The limit in MiB, rounded, as the messages quote it.
    qint64 maxFileMb() const;
};

} // namespace zuno
