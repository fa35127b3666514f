/*
 * Wraps one webrtcbin SCTP channel with a send queue and flow control. Messages from
 * send()/sendBinary() go through enqueue() into a local queue, and pump() hands them to the
 * element while its own buffer stays below SendHighWater. Each hand-over reports to its done
 * callback through a queued call. The element's "low" notification (handleBufferedLow) and a 5 ms
 * fallback poll both pump again and check whether bufferedAmount() has fallen to the user
 * threshold, which emits bufferedAmountLow. handleState() turns the element's state changes into
 * readyStateChanged/opened/closed; closing or detaching fails everything still queued.
 */
#include "webrtc/DataChannel.h"

#include "webrtc/GstSupport.h"
#include "webrtc/PeerConnection.h"

#include <gst/webrtc/webrtc.h>

namespace zuno::webrtc {

using namespace detail;

namespace {
// SCTP reports "low" at this level so that send() refills before the buffer runs dry.
constexpr quint64 kTransportLowWater = DataChannel::SendHighWater / 2;
// Fallback poll interval; the poll stops once the threshold flag is clear and the queue is empty.
constexpr int kLowPollMs = 5;
} // namespace

DataChannel::DataChannel(GstWebRTCDataChannel *channel, PeerConnection *owner)
    : QObject(owner)
    , m_channel(GST_WEBRTC_DATA_CHANNEL(gst_object_ref(channel)))
{
    gchar *label = nullptr;
    gchar *protocol = nullptr;
    gboolean ordered = TRUE;
    gboolean negotiated = FALSE;
    gint maxRetransmits = -1;
    gint maxLifetime = -1;
    // The string properties come back as newly allocated copies; they are freed below once
    // converted.
    g_object_get(channel, "label", &label, "protocol", &protocol, "ordered", &ordered, "negotiated",
                 &negotiated, "max-retransmits", &maxRetransmits, "max-packet-lifetime", &maxLifetime,
                 nullptr);
    m_label = QString::fromUtf8(label);
    m_init.protocol = QString::fromUtf8(protocol);
    m_init.ordered = ordered;
    m_init.negotiated = negotiated;
    // -1 is the element's "no limit"; the optional then stays empty, e.g. max-retransmits -1
    // leaves maxRetransmits() unset.
    if (maxRetransmits >= 0)
        m_init.maxRetransmits = maxRetransmits;
    if (maxLifetime >= 0)
        m_init.maxPacketLifeTime = maxLifetime;
    g_free(label);
    g_free(protocol);

    m_lowPoll.setInterval(kLowPollMs);
    connect(&m_lowPoll, &QTimer::timeout, this, [this] {
        pump();
        checkLowThreshold();
        if (!m_aboveThreshold && m_queue.empty())
            m_lowPoll.stop();
    });
    // The element signals "low" at SendHighWater / 2 = 524288 bytes, so pump() can refill before
    // its buffer empties.
    g_object_set(m_channel, "buffered-amount-low-threshold", guint64(kTransportLowWater), nullptr);
}

DataChannel::~DataChannel()
{
    // notify is false, so no callbacks are scheduled for queued messages on an object that is
    // being destroyed.
    failQueued({}, false); // the owner is going away: its callbacks are dropped
    if (m_channel)
        gst_object_unref(m_channel);
}

int DataChannel::id() const
{
    // After detach() there is no element to ask.
    if (!m_channel)
        return m_init.id.value_or(-1);
    gint id = -1;
    g_object_get(m_channel, "id", &id, nullptr);
    return id;
}

QString DataChannel::toString(ReadyState state)
{
    switch (state) {
    case ReadyState::Connecting: return QStringLiteral("connecting");
    case ReadyState::Open: return QStringLiteral("open");
    case ReadyState::Closing: return QStringLiteral("closing");
    case ReadyState::Closed: return QStringLiteral("closed");
    }
    return {};
}

quint64 DataChannel::transportBuffered() const
{
    if (!m_channel)
        return 0;
    guint64 amount = 0;
    g_object_get(m_channel, "buffered-amount", &amount, nullptr);
    return amount;
}

quint64 DataChannel::bufferedAmount() const
{
    return m_queuedBytes + transportBuffered();
}

void DataChannel::setBufferedAmountLowThreshold(quint64 bytes)
{
    m_lowThreshold = bytes;
    checkLowThreshold();
}

bool DataChannel::send(const QString &text, DoneCallback done)
{
    Outgoing m;
    const QByteArray utf8 = text.toUtf8();
    // Counted as UTF-8 bytes, so "é" counts as 2 toward MaxMessageSize and bufferedAmount().
    m.size = utf8.size();
    m.payload = text;
    m.done = std::move(done);
    return enqueue(std::move(m));
}

bool DataChannel::sendBinary(const QByteArray &data, DoneCallback done)
{
    Outgoing m;
    m.size = data.size();
    m.payload = data;
    m.done = std::move(done);
    return enqueue(std::move(m));
}

bool DataChannel::enqueue(Outgoing message)
{
    // Failures also report through the queued done, so the callback never runs inside send()
    // itself.
    if (m_state != ReadyState::Open || !m_channel) {
        complete(std::move(message.done), QStringLiteral("Channel is not open"));
        return false;
    }
    if (message.size > MaxMessageSize) {
        complete(std::move(message.done),
                 QStringLiteral("Message of %1 bytes exceeds the limit of %2 bytes").arg(message.size).arg(MaxMessageSize));
        return false;
    }
    m_queuedBytes += quint64(message.size);
    m_queue.push_back(std::move(message));
    pump();
    // With the default threshold 0, any send that leaves bytes pending sets the flag, and
    // bufferedAmountLow fires once everything has drained.
    if (bufferedAmount() > m_lowThreshold)
        m_aboveThreshold = true;
    if ((m_aboveThreshold || !m_queue.empty()) && !m_lowPoll.isActive())
        m_lowPoll.start();
    return true;
}

void DataChannel::pump()
{
    while (!m_queue.empty() && m_state == ReadyState::Open && m_channel) {
        // The check runs before each message, so the element may end up to one message (at most
        // MaxMessageSize bytes) past the high-water mark.
        if (transportBuffered() >= SendHighWater)
            return;
        Outgoing m = std::move(m_queue.front());
        m_queue.pop_front();
        // Subtracted before sending, so bufferedAmount() never counts a message both here and in
        // the transport.
        m_queuedBytes -= quint64(m.size);
        GError *err = nullptr;
        gboolean ok = FALSE;
        if (const QString *text = std::get_if<QString>(&m.payload)) {
            ok = gst_webrtc_data_channel_send_string_full(m_channel, text->toUtf8().constData(), &err);
        } else {
            const QByteArray &data = std::get<QByteArray>(m.payload);
            GBytes *bytes = g_bytes_new(data.constData(), gsize(data.size()));
            ok = gst_webrtc_data_channel_send_data_full(m_channel, bytes, &err);
            g_bytes_unref(bytes);
        }
        QString error;
        if (!ok) {
            error = errorText(err);
            qCWarning(lcWebRtc).noquote() << "[WebRTC] send on" << m_label << "failed:" << error;
        }
        g_clear_error(&err);
        complete(std::move(m.done), error);
    }
}

void DataChannel::complete(DoneCallback done, const QString &error)
{
    if (!done)
        return;
    // Queued with this object as context: done runs on a later event-loop turn and is dropped if
    // the channel is deleted first.
    QMetaObject::invokeMethod(this, [done = std::move(done), error] { done(error); }, Qt::QueuedConnection);
}

void DataChannel::failQueued(const QString &error, bool notify)
{
    while (!m_queue.empty()) {
        Outgoing m = std::move(m_queue.front());
        m_queue.pop_front();
        if (notify)
            complete(std::move(m.done), error);
    }
    m_queuedBytes = 0;
}

void DataChannel::checkLowThreshold()
{
    if (!m_aboveThreshold)
        return;
    // Fires once per crossing; only enqueue() sets the flag again.
    if (bufferedAmount() <= m_lowThreshold) {
        m_aboveThreshold = false;
        emit bufferedAmountLow();
    } else if (!m_lowPoll.isActive()) {
        m_lowPoll.start();
    }
}

void DataChannel::close()
{
    if (m_state == ReadyState::Closing || m_state == ReadyState::Closed)
        return;
    failQueued(QStringLiteral("Channel closed"));
    if (m_channel) {
        // Closing is reported now; Closed arrives later when the element reports it through
        // handleState.
        m_state = ReadyState::Closing;
        emit readyStateChanged(m_state);
        gst_webrtc_data_channel_close(m_channel);
    } else {
        // Without an element nothing will report closure, so this goes straight to the closed
        // path.
        handleState(GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED);
    }
}

void DataChannel::handleState(int gstState)
{
    switch (GstWebRTCDataChannelState(gstState)) {
    case GST_WEBRTC_DATA_CHANNEL_STATE_OPEN:
        // opened() is emitted only once, and an open reported after closure is ignored.
        if (m_openEmitted || m_state == ReadyState::Closed)
            return;
        m_openEmitted = true;
        m_state = ReadyState::Open;
        emit readyStateChanged(m_state);
        emit opened();
        pump();
        return;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING:
        if (m_state == ReadyState::Closing || m_state == ReadyState::Closed)
            return;
        m_state = ReadyState::Closing;
        emit readyStateChanged(m_state);
        return;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED:
        // Both detach() and the element can report closure; only the first report takes effect.
        if (m_closedEmitted)
            return;
        m_closedEmitted = true;
        m_state = ReadyState::Closed;
        m_lowPoll.stop();
        failQueued(QStringLiteral("Channel closed"));
        emit readyStateChanged(m_state);
        emit closed();
        return;
    default:
        return;
    }
}

void DataChannel::handleText(const QString &text)
{
    if (m_state != ReadyState::Closed)
        emit messageReceived(text);
}

void DataChannel::handleBinary(const QByteArray &data)
{
    if (m_state != ReadyState::Closed)
        emit binaryMessageReceived(data);
}

void DataChannel::handleBufferedLow()
{
    pump();
    checkLowThreshold();
}

void DataChannel::handleError(const QString &error)
{
    qCWarning(lcWebRtc).noquote() << "[WebRTC] data channel" << m_label << "error:" << error;
    emit errorOccurred(error);
}

void DataChannel::detach()
{
    if (m_channel) {
        // The reference is dropped before the closed handling, so transportBuffered() returns 0
        // and pump() no longer touches the element.
        gst_object_unref(m_channel);
        m_channel = nullptr;
    }
    handleState(GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED);
}

} // namespace zuno::webrtc
