#pragma once

#include <QColor>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>

namespace zuno::platform {

// The window-management facility for one native window. Calls apply on the UI
// thread; none of them blocks.
class WindowController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    struct Options {
        QSize size;
        QSize minimumSize;
        bool center = true;
        QColor backgroundColor = Qt::black;
        bool skipTaskbar = false;
        bool titleBarHidden = true;
        bool windowButtonsVisible = false;
    };

    virtual void setFrameless(bool frameless) = 0;
    virtual void setTitle(const QString &title) = 0;
    virtual QString title() const = 0;
    // Applies the options; `ready` runs when the window can be shown.
    virtual void waitUntilReadyToShow(const Options &options, std::function<void()> ready) = 0;
    virtual void show() = 0;
    virtual void focus() = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual bool isMaximized() const = 0;
    virtual void minimize() = 0;
    virtual void close() = 0;
    virtual void startDragging() = 0;

signals:
    void maximizedChanged(bool maximized);
    void closeRequested();
};

} // namespace zuno::platform
