#pragma once

#include "WindowController.h"

#include <QPointer>
#include <QWindow>

namespace zuno::platform {

// WindowController over a Qt window (QQuickWindow in the runner). Works on X11,
// Wayland and macOS through Qt's own platform plugins.
class QuickWindowController : public WindowController {
    Q_OBJECT
public:
    explicit QuickWindowController(QWindow *window, QObject *parent = nullptr);

    void setFrameless(bool frameless) override;
    void setTitle(const QString &title) override;
    QString title() const override;
    void waitUntilReadyToShow(const Options &options, std::function<void()> ready) override;
    void show() override;
    void focus() override;
    void maximize() override;
    void unmaximize() override;
    bool isMaximized() const override;
    void minimize() override;
    void close() override;
    void startDragging() override;

    QWindow *window() const { return m_window; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWindow> m_window;
    bool m_lastMaximized = false;
};

} // namespace zuno::platform
