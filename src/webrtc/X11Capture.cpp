#include "webrtc/X11Capture.h"

#include "webrtc/GstSupport.h"

#include "platform/linux/X11Connection.h"

#include <QSize>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

// Xlib macros that collide with Qt names.
#undef Bool
#undef None
#undef Status

namespace zuno::webrtc::detail {

namespace {

using Clock = std::chrono::steady_clock;
using XWindow = ::Window;

int (*g_previousHandler)(Display *, XErrorEvent *) = nullptr;
std::atomic<int> g_shmOpcode{-1};
std::atomic<int> g_damageOpcode{-1};
std::atomic<int> g_shmErrors{0};

// Windows vanish between listing and asking about them (and their damage
// records with them), and a server that cannot see our shared memory refuses
// to attach it; all that is expected. Anything else goes to the handler that
// was installed before.
int ignoreExpectedErrors(Display *display, XErrorEvent *event)
{
    if (event->request_code == g_shmOpcode.load()) {
        ++g_shmErrors;
        return 0;
    }
    if (event->request_code == g_damageOpcode.load())
        return 0;
    if (event->error_code == BadWindow || event->error_code == BadMatch || event->error_code == BadDrawable)
        return 0;
    return g_previousHandler ? g_previousHandler(display, event) : 0;
}

// One frame's memory: a shared-memory segment the server writes into, or,
// where the server cannot share memory with us, heap memory.
class FramePool;
struct Frame
{
    std::shared_ptr<FramePool> pool;
    XShmSegmentInfo shm{};
    uchar *data = nullptr;
    QSize size;
    size_t bytes = 0;
};

// Frames travel downstream inside GstBuffers and come back here when the last
// consumer lets go (on any thread). Closing detaches every segment from the
// server and closes the connection; frames still downstream are freed when
// they come back.
class FramePool : public std::enable_shared_from_this<FramePool>
{
public:
    FramePool(Display *display, bool shared)
        : m_display(display)
        , m_shared(shared)
    {
    }

    bool shared() const { return m_shared; }

    // A frame of the given size (capture thread), or nullptr.
    Frame *take(const QSize &size)
    {
        std::lock_guard lock(m_mutex);
        while (!m_free.empty()) {
            Frame *f = m_free.back();
            m_free.pop_back();
            if (f->size == size)
                return f;
            destroyLocked(f); // from before a size change
        }
        auto *f = new Frame;
        f->pool = shared_from_this();
        f->size = size;
        f->bytes = size_t(size.width()) * 4 * size_t(size.height());
        if (m_shared && !attachLocked(f)) {
            delete f;
            return nullptr;
        }
        if (!m_shared)
            f->data = static_cast<uchar *>(g_try_malloc(f->bytes));
        if (!f->data) {
            delete f;
            return nullptr;
        }
        m_all.push_back(f);
        return f;
    }

    // GDestroyNotify of the buffers: the frame comes back.
    static void giveBack(gpointer data)
    {
        auto *f = static_cast<Frame *>(data);
        const std::shared_ptr<FramePool> pool = f->pool; // the frame may go below
        std::lock_guard lock(pool->m_mutex);
        if (pool->m_display && pool->m_free.size() < kKeptFrames)
            pool->m_free.push_back(f);
        else
            pool->destroyLocked(f);
    }

    void close()
    {
        std::lock_guard lock(m_mutex);
        if (m_shared) {
            for (Frame *f : m_all)
                XShmDetach(m_display, &f->shm);
        }
        XCloseDisplay(m_display);
        m_display = nullptr;
        for (Frame *f : m_free)
            destroyLocked(f);
        m_free.clear();
    }

private:
    static constexpr size_t kKeptFrames = 4;

    bool attachLocked(Frame *f)
    {
        const int id = shmget(IPC_PRIVATE, f->bytes, IPC_CREAT | 0600);
        if (id < 0)
            return false;
        void *addr = shmat(id, nullptr, 0);
        if (addr == reinterpret_cast<void *>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return false;
        }
        f->shm.shmid = id;
        f->shm.shmaddr = static_cast<char *>(addr);
        f->shm.readOnly = False;
        XShmAttach(m_display, &f->shm);
        XSync(m_display, False);
        // Gone from the system as soon as both sides have let go.
        shmctl(id, IPC_RMID, nullptr);
        f->data = static_cast<uchar *>(addr);
        return true;
    }

    void destroyLocked(Frame *f)
    {
        m_all.erase(std::remove(m_all.begin(), m_all.end(), f), m_all.end());
        if (m_shared) {
            if (m_display)
                XShmDetach(m_display, &f->shm);
            shmdt(f->shm.shmaddr);
        } else {
            g_free(f->data);
        }
        f->pool.reset();
        delete f;
    }

    std::mutex m_mutex;
    Display *m_display;
    const bool m_shared;
    std::vector<Frame *> m_free;
    std::vector<Frame *> m_all; // every frame alive, free or downstream
};

// Whether the server can attach our shared memory (not so over the network or
// across IPC namespaces): attach a small probe and watch for an error.
bool canShareMemory(Display *display)
{
    int major = 0, event = 0, error = 0;
    if (!XShmQueryExtension(display) || !XQueryExtension(display, "MIT-SHM", &major, &event, &error))
        return false;
    g_shmOpcode = major;
    XShmSegmentInfo probe{};
    probe.shmid = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
    if (probe.shmid < 0)
        return false;
    probe.shmaddr = static_cast<char *>(shmat(probe.shmid, nullptr, 0));
    shmctl(probe.shmid, IPC_RMID, nullptr);
    if (probe.shmaddr == reinterpret_cast<char *>(-1))
        return false;
    const int errorsBefore = g_shmErrors.load();
    XShmAttach(display, &probe);
    XSync(display, False);
    const bool attached = g_shmErrors.load() == errorsBefore;
    if (attached) {
        XShmDetach(display, &probe);
        XSync(display, False);
    }
    shmdt(probe.shmaddr);
    return attached;
}

// The capture behind one appsrc; runs on the appsrc's streaming thread.
struct Capture
{
    GstAppSrc *src = nullptr; // not owned: the capture lives inside it
    Display *display = nullptr;
    std::shared_ptr<FramePool> pool;
    XWindow root = 0;
    Visual *visual = nullptr;
    int depth = 0;
    QRect screen;
    X11CaptureTarget target;
    int fps = 30;
    Clock::duration interval{};
    Clock::time_point next{};
    bool drawPointer = false;
    QSize capsSize;
    int failures = 0;

    // What the last frame shows; while nothing of it changes, it is sent again
    // instead of being read (the sender sees the same memory and skips it).
    GstBuffer *last = nullptr;
    QRect lastArea;
    QPoint lastPointer;
    unsigned long lastCursor = 0;
    Clock::time_point lastRead{};
    // Damage on the source (the root window, or the shared window) tells that
    // something was drawn. Without the extension every frame is read.
    Damage damage = 0;
    int damageEvent = 0;

    enum class Result { Pushed, Retry, Ended };

    ~Capture()
    {
        if (last)
            gst_buffer_unref(last);
        if (damage)
            XDamageDestroy(display, damage);
        pool->close();
    }

    // Whether anything was drawn since the last call.
    bool drawnSince()
    {
        if (!damage)
            return true;
        bool drawn = false;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            drawn = drawn || event.type == damageEvent + XDamageNotify;
        }
        // Cleared before the read: what is drawn during it notifies again.
        if (drawn)
            XDamageSubtract(display, damage, 0, 0);
        return drawn;
    }

    bool playing()
    {
        GST_OBJECT_LOCK(src);
        const bool on = GST_STATE_TARGET(src) == GST_STATE_PLAYING;
        GST_OBJECT_UNLOCK(src);
        return on;
    }

    // Sleeps until the next frame is due; false once the pipeline stops.
    bool waitForFrameTime()
    {
        Clock::time_point now = Clock::now();
        if (next == Clock::time_point{})
            next = now;
        while (now < next) {
            std::this_thread::sleep_for(std::min<Clock::duration>(next - now, std::chrono::milliseconds(20)));
            if (!playing())
                return false;
            now = Clock::now();
        }
        // A frame a little late keeps the beat; one later than a whole frame
        // starts a new beat rather than being made up for in a burst.
        next = now - next > interval ? now + interval : next + interval;
        return playing();
    }

    void setCaps(const QSize &size)
    {
        GstCaps *caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT,
                                            size.width(), "height", G_TYPE_INT, size.height(), "framerate",
                                            GST_TYPE_FRACTION, fps, 1, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1,
                                            nullptr);
        gst_app_src_set_caps(src, caps);
        gst_caps_unref(caps);
        capsSize = size;
    }

    // Reads the on-screen part of the frame's area; the rest is black. A
    // shared window wholly on the screen is read from itself: under a
    // compositor that is its own picture, also where something covers it.
    bool read(Frame *f, const QRect &area, bool fromWindow)
    {
        const QRect part = area.intersected(screen);
        fromWindow = fromWindow && part == area;
        const XWindow drawable = fromWindow ? target.window : root;
        const QPoint from = fromWindow ? QPoint(0, 0) : part.topLeft();
        const int stride = f->size.width() * 4;
        if (part.isEmpty()) {
            std::memset(f->data, 0, f->bytes);
            return true;
        }
        const int rowBytes = part.width() * 4;
        if (pool->shared()) {
            XImage *image =
                XShmCreateImage(display, visual, unsigned(depth), ZPixmap, reinterpret_cast<char *>(f->data), &f->shm,
                                unsigned(part.width()), unsigned(part.height()));
            if (!image)
                return false;
            const bool ok = image->bytes_per_line == rowBytes
                && XShmGetImage(display, drawable, image, from.x(), from.y(), AllPlanes);
            image->data = nullptr;
            XDestroyImage(image);
            if (!ok)
                return false;
        } else {
            XImage *image = XGetImage(display, drawable, from.x(), from.y(), unsigned(part.width()),
                                      unsigned(part.height()), AllPlanes, ZPixmap);
            if (!image)
                return false;
            for (int y = 0; y < part.height(); ++y)
                std::memcpy(f->data + size_t(y) * size_t(rowBytes), image->data + size_t(y) * image->bytes_per_line,
                            size_t(rowBytes));
            XDestroyImage(image);
        }
        if (part == area)
            return true;
        // Spread the packed rows to their places, last row first (a row's new
        // place never lies before its old one), then blacken the margins.
        const int dx = part.x() - area.x(), dy = part.y() - area.y();
        for (int y = part.height() - 1; y >= 0; --y) {
            uchar *row = f->data + size_t(y + dy) * size_t(stride);
            std::memmove(row + dx * 4, f->data + size_t(y) * size_t(rowBytes), size_t(rowBytes));
            std::memset(row, 0, size_t(dx) * 4);
            std::memset(row + dx * 4 + rowBytes, 0, size_t(stride - dx * 4 - rowBytes));
        }
        std::memset(f->data, 0, size_t(dy) * size_t(stride));
        const int below = dy + part.height();
        std::memset(f->data + size_t(below) * size_t(stride), 0, size_t(f->size.height() - below) * size_t(stride));
        return true;
    }

    // The pointer, blended in where it lies over the area.
    static void drawCursor(const XFixesCursorImage *cursor, Frame *f, const QRect &area)
    {
        const int left = cursor->x - cursor->xhot - area.x();
        const int top = cursor->y - cursor->yhot - area.y();
        for (int cy = 0; cy < cursor->height; ++cy) {
            const int y = top + cy;
            if (y < 0 || y >= f->size.height())
                continue;
            auto *row = reinterpret_cast<quint32 *>(f->data + size_t(y) * size_t(f->size.width()) * 4);
            for (int cx = 0; cx < cursor->width; ++cx) {
                const int x = left + cx;
                if (x < 0 || x >= f->size.width())
                    continue;
                // Premultiplied ARGB in an unsigned long per pixel.
                const auto p = quint32(cursor->pixels[cy * cursor->width + cx]);
                const quint32 alpha = p >> 24;
                if (!alpha)
                    continue;
                const quint32 d = row[x];
                quint32 out = 0;
                for (int shift = 0; shift < 24; shift += 8) {
                    const quint32 s = (p >> shift) & 0xff;
                    const quint32 b = (d >> shift) & 0xff;
                    out |= std::min<quint32>(255, s + b * (255 - alpha) / 255) << shift;
                }
                row[x] = out;
            }
        }
    }

    void push(GstBuffer *buffer)
    {
        if (last)
            gst_buffer_unref(last);
        last = gst_buffer_ref(buffer);
        gst_app_src_push_buffer(src, buffer);
    }

    void end(const char *message)
    {
        GError *error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, message);
        gst_element_post_message(GST_ELEMENT(src), gst_message_new_error(GST_OBJECT(src), error, nullptr));
        g_error_free(error);
        gst_app_src_end_of_stream(src);
    }

    Result captureOnce()
    {
        QRect area = target.area;
        bool fromWindow = false;
        if (target.window) {
            const std::optional<X11WindowPlace> window = x11WindowPlace(display, target.window);
            if (!window) {
                end("The shared window was closed");
                return Result::Ended;
            }
            if (!window->viewable && last) { // minimised: the last picture stays
                push(gst_buffer_ref(last));
                return Result::Pushed;
            }
            area = window->rect;
            fromWindow = window->viewable && window->rootDepth;
        }
        if (area.isEmpty())
            return Result::Retry;

        const bool drawn = drawnSince();
        XFixesCursorImage *cursor = drawPointer ? XFixesGetCursorImage(display) : nullptr;
        // The pointer matters only where it is drawn into the picture.
        const QRect pointerRect = cursor
            ? QRect(cursor->x - cursor->xhot, cursor->y - cursor->yhot, cursor->width, cursor->height)
            : QRect();
        const bool pointerShown = pointerRect.intersects(area);
        const QPoint pointer = pointerShown ? pointerRect.topLeft() : QPoint(INT_MIN, INT_MIN);
        const unsigned long cursorSerial = pointerShown ? cursor->cursor_serial : 0;
        const Clock::time_point now = Clock::now();
        // Read at least once a second all the same, for drawing that Damage
        // does not see.
        if (last && !drawn && area == lastArea && pointer == lastPointer && cursorSerial == lastCursor
            && now - lastRead < std::chrono::seconds(1)) {
            if (cursor)
                XFree(cursor);
            push(gst_buffer_ref(last));
            return Result::Pushed;
        }

        if (area.size() != capsSize)
            setCaps(area.size());
        Frame *f = pool->take(area.size());
        if (!f) {
            if (cursor)
                XFree(cursor);
            end("Out of memory for captured frames");
            return Result::Ended;
        }
        if (!read(f, area, fromWindow)) {
            if (cursor)
                XFree(cursor);
            FramePool::giveBack(f);
            // A few seconds without a picture: something is wrong for good.
            if (++failures > 3 * fps) {
                end("The screen cannot be read");
                return Result::Ended;
            }
            return Result::Retry;
        }
        failures = 0;
        if (cursor) {
            drawCursor(cursor, f, area);
            XFree(cursor);
        }
        lastArea = area;
        lastPointer = pointer;
        lastCursor = cursorSerial;
        lastRead = now;
        push(gst_buffer_new_wrapped_full(GstMemoryFlags(0), f->data, f->bytes, 0, f->bytes, f,
                                         &FramePool::giveBack));
        return Result::Pushed;
    }

    static void needData(GstAppSrc *, guint, gpointer data)
    {
        auto *c = static_cast<Capture *>(data);
        // appsrc waits for a buffer once it asked: keep trying until one is
        // pushed, the stream ends or the pipeline stops.
        while (c->waitForFrameTime()) {
            if (c->captureOnce() != Result::Retry)
                return;
        }
    }

    static void destroy(gpointer data) { delete static_cast<Capture *>(data); }
};

// 32-bit pixels with blue in the lowest byte: what BGRx means.
bool isBgrx(Display *display, XWindow root)
{
    XImage *probe = XGetImage(display, root, 0, 0, 1, 1, AllPlanes, ZPixmap);
    if (!probe)
        return false;
    const bool ok = probe->bits_per_pixel == 32 && probe->byte_order == LSBFirst && probe->red_mask == 0xff0000
        && probe->green_mask == 0xff00 && probe->blue_mask == 0xff;
    XDestroyImage(probe);
    return ok;
}

} // namespace

std::optional<X11WindowPlace> x11WindowPlace(Display *display, unsigned long window)
{
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(display, window, &attrs))
        return std::nullopt;
    int x = 0, y = 0;
    XWindow child = 0;
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
        return std::nullopt;
    return X11WindowPlace{QRect(x, y, attrs.width, attrs.height), attrs.map_state == IsViewable,
                          attrs.depth == DefaultDepth(display, DefaultScreen(display))};
}

void installX11ErrorHandler()
{
    static std::once_flag once;
    std::call_once(once, [] { g_previousHandler = XSetErrorHandler(ignoreExpectedErrors); });
}

GstElement *createX11CaptureSource(const QByteArray &displayName, const X11CaptureTarget &target, int fps,
                                   QString *error)
{
    installX11ErrorHandler();
    Display *display = platform::openX11Display(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!display) {
        *error = QStringLiteral("Cannot open the X display for capture");
        return nullptr;
    }
    const XWindow root = DefaultRootWindow(display);
    if (!isBgrx(display, root)) {
        XCloseDisplay(display);
        *error = QStringLiteral("The X display's pixel format cannot be captured");
        return nullptr;
    }
    auto *capture = new Capture;
    capture->display = display;
    capture->pool = std::make_shared<FramePool>(display, canShareMemory(display));
    capture->root = root;
    const int screen = DefaultScreen(display);
    capture->visual = DefaultVisual(display, screen);
    capture->depth = DefaultDepth(display, screen);
    capture->screen = QRect(0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen));
    capture->target = target;
    capture->fps = qMax(1, fps);
    capture->interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / capture->fps));
    int event = 0, errorBase = 0;
    capture->drawPointer = XFixesQueryExtension(display, &event, &errorBase);
    int damageOpcode = 0;
    if (XDamageQueryExtension(display, &capture->damageEvent, &errorBase)
        && XQueryExtension(display, "DAMAGE", &damageOpcode, &event, &errorBase)) {
        g_damageOpcode = damageOpcode;
        capture->damage = XDamageCreate(display, target.window ? target.window : root, XDamageReportNonEmpty);
    }
    if (!capture->pool->shared())
        qCInfo(lcWebRtc) << "[WebRTC] the X server cannot share memory with us: frames are copied";

    GstElement *element = gst_element_factory_make("appsrc", nullptr);
    if (!element) {
        delete capture;
        *error = QStringLiteral("appsrc is not available");
        return nullptr;
    }
    capture->src = GST_APP_SRC(element);
    g_object_set(element, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, nullptr);
    if (target.window) {
        const std::optional<X11WindowPlace> window = x11WindowPlace(display, target.window);
        capture->setCaps(window ? window->rect.size() : QSize(2, 2));
    } else {
        capture->setCaps(target.area.size());
    }
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = &Capture::needData;
    gst_app_src_set_callbacks(capture->src, &callbacks, capture, &Capture::destroy);
    return element;
}

} // namespace zuno::webrtc::detail
