#pragma once

#include <QObject>
#include <QString>

namespace zuno {

// Hook for system notifications of toasts. The desktop shows its toasts in the
// window only, so this shows nothing; it exists so a later notifier has one place.
class SystemToastService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void show(const QString &message, const QString &title) { emit requested(message, title); }

signals:
    void requested(const QString &message, const QString &title);
};

} // namespace zuno
