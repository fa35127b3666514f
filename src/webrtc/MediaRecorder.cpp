/*
 * Writes a track's VP8 RTP packets to a WebM file by attaching a queue, depayloader, muxer and
 * file sink to the tee that the track exposes as its RTP tap. start() checks the request, builds
 * and links the branch inside the tap's bin, takes a tee pad and asks upstream for a key frame.
 * RecordingBranch holds the GStreamer references plus the mutex, condition variable and flags that
 * streaming threads and the UI thread share. stop() detaches the branch through an idle probe and
 * sends end-of-stream into it. A probe on the file sink sees that end-of-stream, wakes any waiter
 * and posts finish(false) back. finish() tears the branch down and is also reached by the stop
 * timeout, by the tap going away and by the destructor.
 */
#include "webrtc/MediaRecorder.h"

#include "webrtc/GstSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <condition_variable>
#include <mutex>

#include <gst/video/video.h>

namespace zuno::webrtc {

using namespace detail;

namespace detail {

// Shared between the recorder, through m_branch, and the pad probes, which receive its raw
// address; eos and unlinked are only touched under the mutex because the probes run on streaming
// threads.
struct RecordingBranch
{
    // Referenced copy of the tap's bin; the branch elements are added to it and removed from it
    // again.
    GstElement *bin = nullptr;
    GstElement *tee = nullptr;
    // Request pad on the tee that feeds this branch; null until start() links it, and given back
    // to the tee inside the idle probe.
    GstPad *teePad = nullptr;
    QList<GstElement *> elements; // queue, depay, mux, filesink
    // Sink pad of the queue: the tee pad links here, and the end-of-stream is sent straight into
    // it so that only this branch ends.
    GstPad *queueSink = nullptr;
    // Carries the file-sink probe's finish request back to the recorder's thread.
    RelayPtr relay;

    std::mutex mutex;
    std::condition_variable cv;
    // Set by the file-sink probe when end-of-stream arrives; waitForEos waits on it.
    bool eos = false;
    // Makes the idle probe act once, even when unlinkAndDrain runs twice, for example stop()
    // followed by the destructor's finish(true).
    bool unlinked = false;

    // Drops only the references taken in start(); removing the elements from the bin is left to
    // removeElements.
    ~RecordingBranch()
    {
        if (teePad)
            gst_object_unref(teePad);
        if (queueSink)
            gst_object_unref(queueSink);
        if (tee)
            gst_object_unref(tee);
        if (bin)
            gst_object_unref(bin);
    }

    // Detaches the branch from the tee once no buffer passes, then lets the
    // end of stream run through it so that the muxer writes its index.
    void unlinkAndDrain()
    {
        // An IDLE probe fires when no data is passing through teePad, possibly at once on the
        // calling thread, so the unlink never cuts into a buffer push.
        gst_pad_add_probe(
            teePad, GST_PAD_PROBE_TYPE_IDLE,
            [](GstPad *pad, GstPadProbeInfo *, gpointer data) -> GstPadProbeReturn {
                auto *b = static_cast<RecordingBranch *>(data);
                {
                    std::lock_guard lock(b->mutex);
                    // A second probe finds the pad already released and only removes itself.
                    if (b->unlinked)
                        return GST_PAD_PROBE_REMOVE;
                    b->unlinked = true;
                }
                // Unlinking first stops the tee pushing here before its pad is released; the EOS
                // then drains the queue, depayloader and muxer.
                gst_pad_unlink(pad, b->queueSink);
                gst_element_release_request_pad(b->tee, pad);
                gst_pad_send_event(b->queueSink, gst_event_new_eos());
                return GST_PAD_PROBE_REMOVE;
            },
            this, nullptr);
    }

    // Returns true if the end-of-stream reached the file sink within ms milliseconds and false on
    // timeout; the predicate also catches an eos that was set before the wait began.
    bool waitForEos(int ms)
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return eos; });
    }

    // Each element goes to NULL before it leaves the bin, which makes the file sink close its
    // file; the list is emptied, so a second call does nothing.
    void removeElements()
    {
        for (GstElement *e : std::as_const(elements)) {
            gst_element_set_state(e, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(bin), e);
        }
        elements.clear();
    }
};

} // namespace detail

namespace {
// Bound for both the stop() fallback timer and the blocking wait in finish(true): 3000 ms.
constexpr int kStopTimeoutMs = 3000;
}

MediaRecorder::MediaRecorder(QObject *parent)
    : QObject(parent)
{
}

// Clearing the callbacks first keeps finish() from calling into an owner that is being destroyed;
// finish(true) then blocks the UI thread for up to kStopTimeoutMs so the file gets its index.
MediaRecorder::~MediaRecorder()
{
    m_stopCallbacks.clear(); // the owner is going away
    if (m_branch)
        finish(true);
}

// Absolute paths are only normalised. A relative path keeps its last component only:
// "clips/a.webm" becomes "a.webm" in the movies folder, while "", "." or "foo/.." yield an empty
// string, which start() refuses.
QString MediaRecorder::resolvePath(const QString &path)
{
    if (QDir::isAbsolutePath(path))
        return QDir::cleanPath(path);
    const QString name = QFileInfo(path).fileName();
    if (name.isEmpty() || name == u"." || name == u"..")
        return {};
    // The home folder is used when no movies location is known or it cannot be created.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        folder = QDir::homePath();
    return QDir(folder).filePath(name);
}

void MediaRecorder::start(const QString &path, const MediaStreamTrackPtr &video, const MediaStreamTrackPtr &audio,
                          DoneCallback done)
{
    // Logs the error and reports it through done on a later event-loop turn, so the caller never
    // gets a callback from inside start(); it returns void, so each check can end with return
    // fail(...).
    auto fail = [this, &done](const QString &error) {
        qCWarning(lcWebRtc).noquote() << "[WebRTC] recorder:" << error;
        if (done)
            QMetaObject::invokeMethod(this, [done = std::move(done), error] { done(error); }, Qt::QueuedConnection);
    };
    // Stopping counts as running, so start() is refused until the previous file is finished.
    if (m_state != State::Inactive)
        return fail(QStringLiteral("Recorder is already running"));
    if (!video || video->kind() != u"video")
        return fail(QStringLiteral("A video track is required"));
    if (audio)
        return fail(QStringLiteral("Audio recording is not supported"));
    if (video->readyState() != MediaStreamTrack::ReadyState::Live)
        return fail(QStringLiteral("The track has ended"));
    // The first tap of the track is used; a track that is neither sent nor received has none.
    const std::optional<MediaStreamTrack::RtpTap> tap = video->rtpTap();
    if (!tap)
        return fail(QStringLiteral("The track is neither sent nor received"));
    const QString file = resolvePath(path);
    if (file.isEmpty())
        return fail(QStringLiteral("Invalid recording file name"));

    // Held by a shared_ptr so that the stop timer can keep a weak_ptr to it; the probes receive
    // the raw pointer.
    auto branch = std::make_shared<RecordingBranch>();
    branch->bin = GST_ELEMENT(gst_object_ref(tap->bin));
    branch->tee = GST_ELEMENT(gst_object_ref(tap->tee));
    branch->relay = makeRelay(this);
    GstElement *queue = gst_element_factory_make("queue", nullptr);
    GstElement *depay = gst_element_factory_make("rtpvp8depay", nullptr);
    GstElement *mux = gst_element_factory_make("webmmux", nullptr);
    GstElement *sink = gst_element_factory_make("filesink", nullptr);
    if (!queue || !depay || !mux || !sink)
        return fail(QStringLiteral("Recording elements are missing"));
    // The branch never holds the session back: up to 2 s wait here, older data is dropped.
    g_object_set(queue, "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time", guint64(2 * GST_SECOND),
                 "leaky", 2, nullptr);
    // The depayloader drops data until a key frame, so the file begins with a decodable frame, and
    // it asks upstream for one.
    g_object_set(depay, "wait-for-keyframe", TRUE, "request-keyframe", TRUE, nullptr);
    // With sync off the sink writes data as it arrives, and with async off it does not hold back
    // the state change while waiting for preroll.
    g_object_set(sink, "location", QFile::encodeName(file).constData(), "sync", FALSE, "async", FALSE, nullptr);
    // Recorded before adding and linking, so every later failure path can remove them again.
    branch->elements = {queue, depay, mux, sink};
    gst_bin_add_many(GST_BIN(branch->bin), queue, depay, mux, sink, nullptr);
    if (!gst_element_link_many(queue, depay, mux, sink, nullptr)) {
        branch->removeElements();
        return fail(QStringLiteral("Cannot link the recording branch"));
    }
    // The file is complete when the end of stream reaches the file sink; it stops there.
    GstPad *sinkPad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(
        sinkPad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
        [](GstPad *, GstPadProbeInfo *info, gpointer data) -> GstPadProbeReturn {
            // Other events pass through untouched.
            if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS)
                return GST_PAD_PROBE_OK;
            auto *b = static_cast<RecordingBranch *>(data);
            {
                std::lock_guard lock(b->mutex);
                b->eos = true;
            }
            // Notification happens after the lock is released; a finish(true) waiting in
            // waitForEos then returns.
            b->cv.notify_all();
            // Posted rather than called, because this runs on a streaming thread. If finish() has
            // already run, m_branch is null and the posted call returns at once.
            b->relay->post<MediaRecorder>([](MediaRecorder *r) { r->finish(false); });
            // The file sink never receives the EOS, so it reports no end of stream into the shared
            // pipeline; the muxer has already written the file's end before this point.
            return GST_PAD_PROBE_DROP;
        },
        branch.get(), nullptr);
    gst_object_unref(sinkPad);
    // Sink first and queue last: each element runs before the element upstream of it can push data
    // into it.
    for (GstElement *e : {sink, mux, depay, queue}) {
        // The file sink opens its file here, so an unwritable location fails at this step.
        if (!gst_element_sync_state_with_parent(e)) {
            branch->removeElements();
            return fail(QStringLiteral("Cannot open the recording file"));
        }
    }
    branch->queueSink = gst_element_get_static_pad(queue, "sink");
    // A new request pad; the tee keeps feeding its other branches as before.
    branch->teePad = gst_element_request_pad_simple(branch->tee, "src_%u");
    if (!branch->teePad || gst_pad_link(branch->teePad, branch->queueSink) != GST_PAD_LINK_OK) {
        branch->removeElements();
        return fail(QStringLiteral("Cannot attach the recorder to the track"));
    }
    // Start the file with a key frame instead of waiting for the next one.
    gst_pad_send_event(branch->teePad,
                       gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));

    // State is committed only after every step succeeded, so any failure above leaves the recorder
    // Inactive.
    m_branch = branch;
    m_track = video;
    m_filePath = file;
    m_state = State::Recording;
    // Copied so the lambda can compare the removed tee with it without touching the branch.
    GstElement *tee = branch->tee;
    // The track's pipeline is going away (peer connection closed): finish now.
    m_tapConnection = connect(video.get(), &MediaStreamTrack::rtpTapRemoved, this, [this, tee](GstElement *gone) {
        // finish(true) unlinks the branch and waits for the EOS before the tee's pipeline is torn
        // down.
        if (gone == tee && m_branch)
            finish(true);
    });
    qCInfo(lcWebRtc) << "[WebRTC] recording started";
    // An empty error string means success.
    if (done)
        QMetaObject::invokeMethod(this, [done = std::move(done)] { done({}); }, Qt::QueuedConnection);
}

// Callbacks from repeated stop() calls all queue up and run together in finish(); a call made
// while already Stopping only adds its callback.
void MediaRecorder::stop(DoneCallback done)
{
    // A recorder that is not recording reports success right away, still through the event loop.
    if (!m_branch) {
        if (done)
            QMetaObject::invokeMethod(this, [done = std::move(done)] { done({}); }, Qt::QueuedConnection);
        return;
    }
    if (done)
        m_stopCallbacks << std::move(done);
    if (m_state == State::Stopping)
        return;
    m_state = State::Stopping;
    m_branch->unlinkAndDrain();
    // If the pipeline has stopped moving, finish without the end of stream.
    QTimer::singleShot(kStopTimeoutMs, this, [this, branch = std::weak_ptr<RecordingBranch>(m_branch)] {
        // The weak pointer shows whether this branch is still the current one, so a timer left
        // over from an earlier recording cannot end a newer one.
        if (branch.lock() && branch.lock() == m_branch)
            finish(false);
    });
}

// With wait set, finish unlinks the branch and blocks for the EOS; this is used when the tap or
// the recorder goes away. Without it, teardown is immediate and follows the EOS or the stop
// timeout. Clearing m_branch first makes any later posted or timed finish return at once.
void MediaRecorder::finish(bool wait)
{
    if (!m_branch)
        return;
    std::shared_ptr<RecordingBranch> branch = std::exchange(m_branch, nullptr);
    if (wait) {
        // If stop() has already unlinked the branch, the unlinked flag turns this into a no-op and
        // only the wait remains.
        branch->unlinkAndDrain();
        branch->waitForEos(kStopTimeoutMs);
    }
    // Runs even when the wait timed out.
    branch->removeElements();
    disconnect(m_tapConnection);
    m_track.reset();
    m_state = State::Inactive;
    qCInfo(lcWebRtc) << "[WebRTC] recording finished";
    // The list is taken out before the calls, so a callback that calls stop() or start() works
    // with an empty list.
    const auto callbacks = std::exchange(m_stopCallbacks, {});
    for (const DoneCallback &cb : callbacks)
        cb({});
}

} // namespace zuno::webrtc
