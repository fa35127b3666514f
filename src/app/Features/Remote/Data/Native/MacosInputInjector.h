#pragma once

#include "platform/MethodChannel.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <optional>

namespace zuno {

namespace platform {
class BinaryMessenger;
}

// The host's client of the runner's native input injector, one per window
// instance, over the channel "com.zunodesktop/input_injector" of that window's
// messenger. Input calls are fire-and-forget: a failed call is logged with its
// method name and nothing else happens. Use on the window's UI thread.
class MacosInputInjector : public QObject {
    Q_OBJECT
public:
    static QString channelName() { return QStringLiteral("com.zunodesktop/input_injector"); }

    explicit MacosInputInjector(platform::BinaryMessenger *messenger, QObject *parent = nullptr);

    // Positions are fractions of the shared picture; the injector maps them.
    void mouseMove(double x, double y);
    void mouseDown(int button, double x, double y);
    void mouseUp(int button, double x, double y);
    void scroll(double dx, double dy);
    void keyDown(const QString &key, bool alt, bool ctrl, std::optional<qint64> keyCode, bool shift);
    void keyUp(const QString &key, std::optional<qint64> keyCode);
    void setCursorVisible(bool visible);

    // Where the shared source (window or monitor) lies on this computer's
    // desktop, in global desktop coordinates (pixels on X11, points on macOS):
    // pointer fractions map into it and stay inside it. Without one they map
    // into the main screen. Send it again whenever the source moves.
    void setTargetRect(const QRect &rect);
    void clearTargetRect();
    // Lets go of every key and button the injector still holds.
    void releaseAll();

    // Asks the injector whether this program may control the computer and, if
    // not, has it ask the user. Does nothing once a check has completed or
    // while one runs. Emits accessibilityCheckFinished either way.
    void ensureAccessibility();
    // Starts ensureAccessibility() on the first call only (the first injected
    // event of this window instance); later calls do nothing.
    void startAccessibilityCheckOnce();

    bool accessibilityCheckStarted() const { return m_checkStarted; }
    bool accessibilityCheckCompleted() const { return m_checkCompleted; }

signals:
    // `completed` false: an invocation failed, a later check may try again.
    void accessibilityCheckFinished(bool completed);

private:
    void invoke(const QString &method, const QVariant &arguments);
    void finishCheck(bool completed);

    QPointer<platform::BinaryMessenger> m_messenger;
    platform::MethodChannel m_channel;
    bool m_checkStarted = false;
    bool m_checkRunning = false;
    bool m_checkCompleted = false;
};

} // namespace zuno
