#pragma once

// Helpers of the end-to-end tests: the development service as a process that
// can be killed and started again on the same port and database, X11 windows
// that the test draws and that record the events reaching them, and a few
// ways to find and press things in a real window's QML tree.

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <sys/prctl.h>

#include <algorithm>
#include <functional>

namespace zuno::test {

// zuno-service on a fixed loopback port and database file; kill() ends it the
// hard way (no goodbye to any socket), start() brings it back on both.
class E2eService {
public:
    explicit E2eService(QStringList extraArgs = {}) : m_extra(std::move(extraArgs)), m_port(freePort()) {}
    ~E2eService() { stop(); }

    bool start()
    {
        const QString bin = qEnvironmentVariable("ZUNO_SERVICE_BIN");
        if (bin.isEmpty())
            return false;
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process->start(bin, QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                                          QStringLiteral("--db"), dbPath()} + m_extra);
        if (!m_process->waitForStarted(5000))
            return false;
        return QTest::qWaitFor(
            [this] {
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, m_port);
                return s.waitForConnected(100);
            },
            10000);
    }
    void kill()
    {
        if (!m_process)
            return;
        m_process->kill();
        m_process->waitForFinished(5000);
        m_process.reset();
    }
    void stop()
    {
        if (!m_process)
            return;
        m_process->terminate();
        if (!m_process->waitForFinished(3000))
            m_process->kill();
        m_process.reset();
    }
    bool running() const { return m_process && m_process->state() == QProcess::Running; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString dbPath() const { return m_dir.filePath(QStringLiteral("service.sqlite")); }

private:
    QTemporaryDir m_dir;
    QStringList m_extra;
    quint16 m_port;
    std::unique_ptr<QProcess> m_process;
};

// A plain X11 window of one colour, drawn by the test on its own connection.
// It selects pointer, wheel and key events and keeps them, so the test can see
// what really reached the window.
class X11TestWindow {
public:
    X11TestWindow(Display *display, const QRect &rect, QRgb colour, const QString &name, Window parent = 0)
        : m_display(display), m_rect(rect)
    {
        const int screen = DefaultScreen(display);
        m_window = XCreateSimpleWindow(display, parent ? parent : RootWindow(display, screen), rect.x(), rect.y(),
                                       unsigned(rect.width()), unsigned(rect.height()), 0, 0, colour & 0xFFFFFF);
        XStoreName(display, m_window, name.toUtf8().constData());
        XSelectInput(display, m_window,
                     ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask | KeyReleaseMask
                         | StructureNotifyMask | ExposureMask);
        XMapRaised(display, m_window);
        XSync(display, False);
    }
    ~X11TestWindow()
    {
        if (m_display && m_window) {
            XDestroyWindow(m_display, m_window);
            XSync(m_display, False);
        }
    }
    X11TestWindow(const X11TestWindow &) = delete;
    X11TestWindow &operator=(const X11TestWindow &) = delete;

    Window id() const { return m_window; }
    QRect rect() const { return m_rect; }

    // Reads every pending event of the connection; those of this window are kept.
    void pump()
    {
        XSync(m_display, False);
        while (XPending(m_display)) {
            XEvent ev;
            XNextEvent(m_display, &ev);
            route(ev);
        }
    }
    // Other windows of the same connection get their events through this.
    std::function<void(const XEvent &)> others;

    QList<XEvent> events;
    QList<XEvent> ofType(int type)
    {
        pump();
        QList<XEvent> out;
        for (const XEvent &ev : std::as_const(events))
            if (ev.type == type)
                out << ev;
        return out;
    }
    // Text typed into the window (key presses looked up with the server's keymap).
    QString typedText()
    {
        QString text;
        for (XEvent ev : ofType(KeyPress)) {
            char buffer[16] = {};
            KeySym sym = 0;
            const int n = XLookupString(&ev.xkey, buffer, sizeof(buffer) - 1, &sym, nullptr);
            if (n > 0)
                text += QString::fromLatin1(buffer, n);
        }
        return text;
    }
    void clear()
    {
        pump();
        events.clear();
    }
    void route(const XEvent &ev)
    {
        if (ev.xany.window == m_window)
            events << ev;
        else if (others)
            others(ev);
    }
    void focus()
    {
        XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        XSync(m_display, False);
    }

private:
    Display *m_display = nullptr;
    Window m_window = 0;
    QRect m_rect;
};

// The real pointer position on the X server.
inline QPoint x11Pointer(Display *display)
{
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
}

// Every item and object under `root` (visual children too: Repeater delegates
// and popups parented to the overlay are reachable only that way).
inline QObject *findInTree(QObject *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    if (auto *item = qobject_cast<QQuickItem *>(root)) {
        const auto children = item->childItems();
        for (QQuickItem *child : children)
            if (QObject *o = findInTree(child, name))
                return o;
    }
    const auto objects = root->children();
    for (QObject *child : objects)
        if (QObject *o = findInTree(child, name))
            return o;
    return nullptr;
}

inline QObject *findInWindow(QQuickWindow *window, const QString &name)
{
    return window ? findInTree(window->contentItem(), name) : nullptr;
}

// The first object under `root` whose class name contains `part` (dialogs
// without a name, e.g. "FileDialog").
inline QObject *findByClass(QObject *root, const char *part)
{
    if (!root)
        return nullptr;
    const auto all = root->findChildren<QObject *>();
    for (QObject *o : all)
        if (QByteArray(o->metaObject()->className()).contains(part))
            return o;
    return nullptr;
}

// Visible and enabled all the way up, inside the window.
inline bool itemReady(QQuickItem *item)
{
    if (!item || !item->window() || !item->isEnabled() || item->width() <= 0 || item->height() <= 0)
        return false;
    for (QQuickItem *p = item; p; p = p->parentItem())
        if (!p->isVisible() || p->opacity() <= 0.0)
            return false;
    return true;
}

// Scrolls the flickables around `item` until its centre lies inside the window.
inline void scrollIntoView(QQuickItem *item)
{
    QQuickWindow *window = item->window();
    for (QQuickItem *p = item->parentItem(); p && window; p = p->parentItem()) {
        if (!QByteArray(p->metaObject()->className()).contains("Flickable"))
            continue;
        const QPointF centre = item->mapToItem(p, QPointF(item->width() / 2, item->height() / 2));
        if (centre.y() >= 0 && centre.y() <= p->height())
            continue;
        const qreal contentHeight = p->property("contentHeight").toReal();
        const qreal wanted = p->property("contentY").toReal() + centre.y() - p->height() / 2;
        p->setProperty("contentY", std::clamp(wanted, 0.0, std::max(0.0, contentHeight - p->height())));
    }
}

// A press and release at the centre of the item, as the user's pointer would do.
inline bool clickItem(QQuickItem *item)
{
    if (!itemReady(item))
        return false;
    scrollIntoView(item);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    if (!QRectF(0, 0, item->window()->width(), item->window()->height()).contains(centre))
        return false;
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return true;
}

// The first item of that name that the user can see and use (a view may hold
// several, e.g. a card on the page and the same card in a dialog).
inline QQuickItem *findReady(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name && itemReady(root))
        return root;
    const auto children = root->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *hit = findReady(child, name))
            return hit;
    return nullptr;
}

inline bool clickNamed(QQuickWindow *window, const QString &name, int timeoutMs = 10000)
{
    QQuickItem *item = nullptr;
    const bool ready = QTest::qWaitFor(
        [&] {
            item = window ? findReady(window->contentItem(), name) : nullptr;
            return item != nullptr;
        },
        timeoutMs);
    return ready && clickItem(item);
}

// Mean colour of a square of `size` pixels around `centre`.
inline QColor meanColour(const QImage &image, QPoint centre, int size = 12)
{
    if (image.isNull())
        return {};
    qint64 r = 0, g = 0, b = 0, n = 0;
    for (int y = centre.y() - size / 2; y < centre.y() + size / 2; ++y) {
        for (int x = centre.x() - size / 2; x < centre.x() + size / 2; ++x) {
            if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
                continue;
            const QRgb p = image.pixel(x, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
            ++n;
        }
    }
    if (n == 0)
        return {};
    return QColor(int(r / n), int(g / n), int(b / n));
}

// Colours after a lossy video round trip: each channel within `tolerance`.
inline bool closeColour(const QColor &a, const QColor &b, int tolerance = 48)
{
    return a.isValid() && b.isValid() && std::abs(a.red() - b.red()) <= tolerance
           && std::abs(a.green() - b.green()) <= tolerance && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Files under `folder` (recursively) whose names match `pattern`.
inline QStringList findFiles(const QString &folder, const QString &pattern)
{
    QStringList out;
    if (folder.isEmpty() || !QDir(folder).exists())
        return out;
    QDir dir(folder);
    for (const QFileInfo &f : dir.entryInfoList({pattern}, QDir::Files))
        out << f.absoluteFilePath();
    for (const QFileInfo &d : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        out << findFiles(d.absoluteFilePath(), pattern);
    return out;
}

} // namespace zuno::test
