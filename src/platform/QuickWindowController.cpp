/*
 * Adapts a QWindow to WindowController. Each command is forwarded to the QWindow through a
 * QPointer, so it does nothing once the window is gone. Window state changes turn into
 * `maximizedChanged` only when the maximized flag actually flips. The window's Close event is
 * reported as `closeRequested` through an event filter.
 */
#include "QuickWindowController.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

namespace zuno::platform {

QuickWindowController::QuickWindowController(QWindow *window, QObject *parent)
    : WindowController(parent), m_window(window)
{
    // With a null window there is no filter and no connection, so the controller never emits and
    // every command does nothing.
    if (m_window) {
        m_window->installEventFilter(this);
        connect(m_window, &QWindow::windowStateChanged, this, [this](Qt::WindowState) {
            const bool maximized = isMaximized();
            // `m_lastMaximized` starts false, so going from normal to minimized emits nothing,
            // while the first maximize emits true.
            if (maximized != m_lastMaximized) {
                m_lastMaximized = maximized;
                emit maximizedChanged(maximized);
            }
        });
    }
}

void QuickWindowController::setFrameless(bool frameless)
{
    if (m_window)
        m_window->setFlag(Qt::FramelessWindowHint, frameless);
}

void QuickWindowController::setTitle(const QString &title)
{
    if (m_window)
        m_window->setTitle(title);
}

QString QuickWindowController::title() const
{
    return m_window ? m_window->title() : QString();
}

void QuickWindowController::waitUntilReadyToShow(const Options &options, std::function<void()> ready)
{
    // Without a window, `ready` is never called.
    if (!m_window)
        return;
    // A QSize with a zero or negative side counts as empty, and such a size leaves the window's
    // current value as it is.
    if (!options.minimumSize.isEmpty())
        m_window->setMinimumSize(options.minimumSize);
    if (!options.size.isEmpty())
        m_window->resize(options.size);
    if (auto *quick = qobject_cast<QQuickWindow *>(m_window.data()))
        quick->setColor(options.backgroundColor);
    // The Tool flag is set or cleared on every call, so passing false removes a flag set earlier.
    m_window->setFlag(Qt::Tool, options.skipTaskbar);
    if (options.center) {
        QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect avail = screen->availableGeometry();
            // Centring uses the client size: an available area of 1920x1040 at (0,0) and a
            // 1280x720 window give a top-left corner of (320,160).
            QRect frame(QPoint(0, 0), m_window->size());
            frame.moveCenter(avail.center());
            m_window->setPosition(frame.topLeft());
        }
    }
    // Options are applied synchronously; "ready" comes from the event loop so that
    // the caller's start-up continues first, as with a native window.
    QTimer::singleShot(0, this, [ready = std::move(ready)]() {
        if (ready)
            ready();
    });
}

void QuickWindowController::show()
{
    if (m_window)
        m_window->show();
}

void QuickWindowController::focus()
{
    if (m_window)
        m_window->requestActivate();
}

void QuickWindowController::maximize()
{
    if (m_window)
        m_window->showMaximized();
}

void QuickWindowController::unmaximize()
{
    if (m_window)
        m_window->showNormal();
}

bool QuickWindowController::isMaximized() const
{
    return m_window && (m_window->windowStates() & Qt::WindowMaximized);
}

void QuickWindowController::minimize()
{
    if (m_window)
        m_window->showMinimized();
}

void QuickWindowController::close()
{
    if (m_window)
        m_window->close();
}

void QuickWindowController::startDragging()
{
    if (m_window)
        m_window->startSystemMove();
}

bool QuickWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // The Close event is still passed on and the window still closes; the signal only reports the
    // request.
    if (watched == m_window && event->type() == QEvent::Close)
        emit closeRequested();
    return WindowController::eventFilter(watched, event);
}

} // namespace zuno::platform
