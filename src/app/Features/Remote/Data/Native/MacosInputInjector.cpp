#include "MacosInputInjector.h"

#include "platform/BinaryMessenger.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcMacInput, "zuno.remote.macinput")
}

namespace zuno {

using platform::MethodResult;

namespace {

QVariant nullable(std::optional<qint64> value)
{
    return value ? QVariant(*value) : QVariant::fromValue(nullptr);
}

QString describe(const MethodResult &r)
{
    if (r.kind == MethodResult::Kind::NotImplemented)
        return QStringLiteral("not implemented by the receiver");
    if (r.errorMessage.isEmpty())
        return r.errorCode;
    return r.errorCode + QStringLiteral(": ") + r.errorMessage;
}

} // namespace

MacosInputInjector::MacosInputInjector(platform::BinaryMessenger *messenger, QObject *parent)
    : QObject(parent), m_messenger(messenger), m_channel(messenger, channelName())
{
}

void MacosInputInjector::invoke(const QString &method, const QVariant &arguments)
{
    if (!m_messenger) {
        qCWarning(lcMacInput).noquote() << QStringLiteral("[MacInput] ") + method + QStringLiteral(" error: ")
                + QStringLiteral("the window's messenger is gone");
        return;
    }
    m_channel.invokeMethod(method, arguments, [method](const MethodResult &r) {
        if (r.isSuccess())
            return;
        qCWarning(lcMacInput).noquote() << QStringLiteral("[MacInput] ") + method + QStringLiteral(" error: ")
                + describe(r);
    });
}

void MacosInputInjector::mouseMove(double x, double y)
{
    invoke(QStringLiteral("mouseMove"), QVariantMap{{QStringLiteral("x"), x}, {QStringLiteral("y"), y}});
}

void MacosInputInjector::mouseDown(int button, double x, double y)
{
    invoke(QStringLiteral("mouseDown"),
           QVariantMap{{QStringLiteral("x"), x}, {QStringLiteral("y"), y}, {QStringLiteral("button"), button}});
}

void MacosInputInjector::mouseUp(int button, double x, double y)
{
    invoke(QStringLiteral("mouseUp"),
           QVariantMap{{QStringLiteral("x"), x}, {QStringLiteral("y"), y}, {QStringLiteral("button"), button}});
}

void MacosInputInjector::scroll(double dx, double dy)
{
    invoke(QStringLiteral("scroll"), QVariantMap{{QStringLiteral("dx"), dx}, {QStringLiteral("dy"), dy}});
}

void MacosInputInjector::keyDown(const QString &key, bool alt, bool ctrl, std::optional<qint64> keyCode, bool shift)
{
    invoke(QStringLiteral("keyDown"), QVariantMap{{QStringLiteral("key"), key},
                                                  {QStringLiteral("keyCode"), nullable(keyCode)},
                                                  {QStringLiteral("ctrl"), ctrl},
                                                  {QStringLiteral("alt"), alt},
                                                  {QStringLiteral("shift"), shift}});
}

void MacosInputInjector::keyUp(const QString &key, std::optional<qint64> keyCode)
{
    invoke(QStringLiteral("keyUp"),
           QVariantMap{{QStringLiteral("key"), key}, {QStringLiteral("keyCode"), nullable(keyCode)}});
}

void MacosInputInjector::setCursorVisible(bool visible)
{
    invoke(QStringLiteral("cursorVisibility"), QVariantMap{{QStringLiteral("visible"), visible}});
}

void MacosInputInjector::setTargetRect(const QRect &rect)
{
    invoke(QStringLiteral("setTargetRect"),
           QVariantMap{{QStringLiteral("x"), rect.x()},
                       {QStringLiteral("y"), rect.y()},
                       {QStringLiteral("width"), rect.width()},
                       {QStringLiteral("height"), rect.height()}});
}

void MacosInputInjector::clearTargetRect()
{
    invoke(QStringLiteral("clearTargetRect"), {});
}

void MacosInputInjector::releaseAll()
{
    invoke(QStringLiteral("releaseAll"), {});
}

void MacosInputInjector::startAccessibilityCheckOnce()
{
    if (m_checkStarted)
        return;
    m_checkStarted = true;
    ensureAccessibility();
}

void MacosInputInjector::finishCheck(bool completed)
{
    m_checkRunning = false;
    if (completed)
        m_checkCompleted = true;
    emit accessibilityCheckFinished(completed);
}

void MacosInputInjector::ensureAccessibility()
{
    if (m_checkCompleted || m_checkRunning)
        return;
    if (!m_messenger) {
        qCWarning(lcMacInput) << "[MacInput] Accessibility check failed: the window's messenger is gone";
        emit accessibilityCheckFinished(false);
        return;
    }
    m_checkRunning = true;

    QPointer<MacosInputInjector> self(this);
    const auto failed = [self](const MethodResult &r) {
        qCWarning(lcMacInput).noquote() << QStringLiteral("[MacInput] Accessibility check failed: ") + describe(r);
        if (self)
            self->finishCheck(false);
    };
    m_channel.invokeMethod(QStringLiteral("checkAccessibility"), {}, [self, failed](const MethodResult &r) {
        if (!r.isSuccess()) {
            failed(r);
            return;
        }
        if (r.value.typeId() == QMetaType::Bool && r.value.toBool()) {
            qCInfo(lcMacInput) << "[MacInput] Accessibility granted";
            if (self)
                self->finishCheck(true);
            return;
        }
        qCInfo(lcMacInput).noquote() << QStringLiteral("[MacInput] Accessibility not granted \u2014 requesting...");
        if (!self)
            return;
        if (!self->m_messenger) {
            self->finishCheck(false);
            return;
        }
        // The system now asks the user; its answer arrives later through the
        // system's own settings, so this one is not read.
        self->m_channel.invokeMethod(QStringLiteral("requestAccessibility"), {},
                                     [self, failed](const MethodResult &answer) {
                                         if (!answer.isSuccess()) {
                                             failed(answer);
                                             return;
                                         }
                                         if (self)
                                             self->finishCheck(true);
                                     });
    });
}

} // namespace zuno
