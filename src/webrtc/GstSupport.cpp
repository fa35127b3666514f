#include "webrtc/GstSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/prctl.h>

Q_LOGGING_CATEGORY(lcWebRtc, "zuno.webrtc")

namespace zuno::webrtc::detail {

namespace {
// Work on threads of our own that must end before the process does: the
// certificate prewarm and pipelines being stopped. Exiting under them crashes
// inside the libraries they are still loading and loses the pipelines' cleanup.
std::mutex g_workMutex;
std::condition_variable g_workCv;
int g_pendingDisposals = 0;
bool g_prewarming = false;

void startWork(bool disposal)
{
    std::lock_guard lock(g_workMutex);
    if (disposal)
        ++g_pendingDisposals;
    else
        g_prewarming = true;
}

void endWork(bool disposal)
{
    std::lock_guard lock(g_workMutex);
    if (disposal)
        --g_pendingDisposals;
    else
        g_prewarming = false;
    g_workCv.notify_all();
}

// Runs when the application object goes away, before the process exits.
void waitForBackgroundWork()
{
    std::unique_lock lock(g_workMutex);
    g_workCv.wait_for(lock, std::chrono::seconds(10), [] { return !g_prewarming && g_pendingDisposals == 0; });
}
} // namespace

void ensureGstInitialized()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
        if (QCoreApplication::instance())
            qAddPostRoutine(waitForBackgroundWork);
        // The first DTLS element makes the process's certificate (about a second
        // on a busy machine; GStreamer keeps it for the process). Make it now, off
        // the UI thread, so that the first offer does not wait for it.
        startWork(false);
        std::thread([] {
            prctl(PR_SET_NAME, "zuno-rtc-prewarm", 0, 0, 0);
            if (GstElement *dtls = gst_element_factory_make("dtlsdec", nullptr))
                gst_object_unref(dtls);
            endWork(false);
        }).detach();
    });
}

Relay::Relay(QObject *target)
    : m_target(target)
{
}

RelayPtr makeRelay(QObject *target)
{
    return RelayPtr(new Relay(target), [](Relay *r) { r->deleteLater(); });
}

RelayPtr *newRelayRef(const RelayPtr &relay)
{
    return new RelayPtr(relay);
}

void deleteRelayRef(gpointer p)
{
    delete static_cast<RelayPtr *>(p);
}

gulong connectRelay(gpointer instance, const char *signal, GCallback callback, const RelayPtr &relay)
{
    return g_signal_connect_data(instance, signal, callback, newRelayRef(relay),
                                 [](gpointer data, GClosure *) { deleteRelayRef(data); },
                                 GConnectFlags(0));
}

void disposeAsync(GstElement *element)
{
    if (!element)
        return;
    startWork(true);
    std::thread([element] {
        prctl(PR_SET_NAME, "zuno-rtc-dispose", 0, 0, 0);
        gst_element_set_state(element, GST_STATE_NULL);
        gst_object_unref(element);
        endWork(true);
    }).detach();
}

void waitForDisposals()
{
    std::unique_lock lock(g_workMutex);
    g_workCv.wait(lock, [] { return g_pendingDisposals == 0; });
}

QString errorText(const GError *error)
{
    if (!error || !error->message)
        return QStringLiteral("unknown error");
    return QString::fromUtf8(error->message);
}

GstClockTime runningTime(GstElement *element)
{
    GstClock *clock = gst_element_get_clock(element);
    if (!clock)
        return GST_CLOCK_TIME_NONE;
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const GstClockTime base = gst_element_get_base_time(element);
    return now >= base ? now - base : 0;
}

namespace {
struct BusWatch
{
    RelayPtr relay;
    std::function<void(QObject *, const QString &)> onError;
};
} // namespace

void watchBusErrors(GstElement *pipeline, const RelayPtr &relay,
                    std::function<void(QObject *, const QString &)> onError)
{
    GstBus *bus = gst_element_get_bus(pipeline);
    auto *watch = new BusWatch{relay, std::move(onError)};
    gst_bus_set_sync_handler(
        bus,
        [](GstBus *, GstMessage *msg, gpointer data) -> GstBusSyncReply {
            auto *w = static_cast<BusWatch *>(data);
            if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
                GError *err = nullptr;
                gchar *dbg = nullptr;
                gst_message_parse_error(msg, &err, &dbg);
                const QString text = QStringLiteral("%1: %2").arg(
                    QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(msg))), errorText(err));
                qCWarning(lcWebRtc).noquote() << "[WebRTC] pipeline error" << text
                                               << (dbg ? QString::fromUtf8(dbg) : QString());
                g_clear_error(&err);
                g_free(dbg);
                auto fn = w->onError;
                w->relay->post<QObject>([fn, text](QObject *t) { fn(t, text); });
            }
            // A dropped message is the handler's to release; kept, each one holds
            // its source and with it the whole pipeline for ever.
            gst_message_unref(msg);
            return GST_BUS_DROP;
        },
        watch, [](gpointer data) { delete static_cast<BusWatch *>(data); });
    gst_object_unref(bus);
}

} // namespace zuno::webrtc::detail
