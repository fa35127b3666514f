#pragma once

#include <QString>
#include <QVariant>

#include <functional>

namespace zuno::platform {

// The multi-window facility: new windows, each running its own application-logic
// instance, and method channels between windows. Payloads cross as encoded
// values, never as shared memory.
class MultiWindowHost {
public:
    virtual ~MultiWindowHost() = default;

    // Creates and shows a window started with ["multi_window"] and `arguments`.
    // Returns its id, or an empty text when the window could not be made.
    virtual QString createWindow(const QString &arguments) = 0;

    // Invokes `method` on `channel` in every window but `fromWindowId` (one-way:
    // no result). `delivered` runs once every window has taken the call.
    virtual void invokeOnOtherWindows(const QString &fromWindowId, const QString &channel, const QString &method,
                                      const QVariant &arguments, std::function<void()> delivered = {}) = 0;
};

} // namespace zuno::platform
