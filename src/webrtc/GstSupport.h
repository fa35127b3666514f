// Internal helpers shared by the WebRTC layer: GStreamer start-up, the relay that
// carries GStreamer callbacks to the owner's thread, and pipeline teardown off the
// UI thread. Not part of the public API.
#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include <gst/gst.h>

Q_DECLARE_LOGGING_CATEGORY(lcWebRtc)

namespace zuno::webrtc::detail {

// Idempotent; safe from any thread. The first call also starts making the
// process's DTLS certificate in the background.
void ensureGstInitialized();

// A Relay lives on the owner's (UI) thread and outlives the owner as long as any
// GStreamer callback still holds it. Callbacks running on GStreamer threads call
// post(); the function then runs on the owner's thread, and only while the target
// is still alive. Threading: post() from any thread; target/setTarget on the
// owner's thread only.
class Relay : public QObject
{
public:
    explicit Relay(QObject *target);
    QObject *target() const { return m_target.data(); }
    void clearTarget() { m_target.clear(); }

    template<class T>
    void post(std::function<void(T *)> fn)
    {
        QMetaObject::invokeMethod(
            this,
            [this, fn = std::move(fn)]() {
                if (auto *t = static_cast<T *>(m_target.data()))
                    fn(t);
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<QObject> m_target;
};

using RelayPtr = std::shared_ptr<Relay>;

// Creates a relay on the calling thread whose last owner deletes it with deleteLater.
RelayPtr makeRelay(QObject *target);

// g_signal_connect with a relay as user data; the relay is kept alive until the
// handler is disconnected or the instance is finalised.
gulong connectRelay(gpointer instance, const char *signal, GCallback callback, const RelayPtr &relay);

// The relay passed as user data to a callback connected with connectRelay.
inline Relay *relayFrom(gpointer userData)
{
    return static_cast<RelayPtr *>(userData)->get();
}

// Heap copy for C callbacks with a destroy notify (promises, probes).
RelayPtr *newRelayRef(const RelayPtr &relay);
void deleteRelayRef(gpointer p);

// Sets the element to NULL and releases it on a named background thread:
// stopping webrtcbin and capture joins threads and may take tens of milliseconds.
void disposeAsync(GstElement *element);
// Waits until every pending disposal has finished (tests, shutdown).
void waitForDisposals();

QString errorText(const GError *error);

// Current running time of an element's pipeline, or GST_CLOCK_TIME_NONE.
GstClockTime runningTime(GstElement *element);

// Bus sync handler that forwards error and warning messages as text.
void watchBusErrors(GstElement *pipeline, const RelayPtr &relay,
                    std::function<void(QObject *target, const QString &error)> onError);

} // namespace zuno::webrtc::detail
