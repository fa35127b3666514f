#pragma once

#include "main/MainEntry.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace zuno {

class AppContext;

// Controller of the root of a window: theme, language changes, and whether this
// window is a detached viewer window.
class ZunoAppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool darkMode READ darkMode NOTIFY themeChanged)
    Q_PROPERTY(bool detached READ detached CONSTANT)
    Q_PROPERTY(QString detachedKey READ detachedKey CONSTANT)
    Q_PROPERTY(QString locale READ locale NOTIFY localeChanged)
    Q_PROPERTY(QObject *frame READ frame CONSTANT)
public:
    static const QString kThemeKey;

    ZunoAppState(AppContext &context, std::optional<ViewerDetachedWindowContext> detachedContext,
                 QObject *parent = nullptr);
    ~ZunoAppState() override;

    bool darkMode() const { return m_dark; }
    bool detached() const { return m_detached.has_value(); }
    QString detachedKey() const;
    QString locale() const;
    const std::optional<ViewerDetachedWindowContext> &detachedContext() const { return m_detached; }
    // The detached window's session in its JSON form (id, code, password and
    // the resume token) for the detached page; empty in the main window.
    Q_INVOKABLE QVariantMap detachedSession() const;

    QObject *frame() const { return m_frame; }

    void loadThemeMode();
    Q_INVOKABLE void toggleTheme();

signals:
    void themeChanged();
    void localeChanged();

private:
    AppContext &m_context;
    std::optional<ViewerDetachedWindowContext> m_detached;
    bool m_dark = true;
    QObject *m_frame = nullptr; // DesktopWindowFrameState, main window only
};

} // namespace zuno
