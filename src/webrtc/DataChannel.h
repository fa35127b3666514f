// A WebRTC data channel (W3C RTCDataChannel) over webrtcbin's SCTP channels.
//
// Ownership: a DataChannel is owned by the PeerConnection that made or received it
// and lives until that PeerConnection is destroyed; hold it by pointer (or
// QPointer) and drop it when you are done. Threading: use it on the owner's (UI)
// thread only; every signal is emitted there.
//
// Open guarantee: opened() is emitted exactly once per channel. A channel that is
// already open when PeerConnection::dataChannel() hands it over emits opened()
// right after that signal's handlers return, so handlers connected inside them run.
#pragma once

#include "webrtc/RtcTypes.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <deque>
#include <variant>

typedef struct _GstWebRTCDataChannel GstWebRTCDataChannel;

namespace zuno::webrtc {

class PeerConnection;
struct PeerConnectionCallbacks;

class DataChannel : public QObject
{
    Q_OBJECT
public:
    enum class ReadyState { Connecting, Open, Closing, Closed };
    Q_ENUM(ReadyState)

    // Largest message that webrtcbin accepts in one send (text bytes in UTF-8 or
    // binary bytes). Larger messages are refused with an error; the channel stays
    // open. File frames are far below this.
    static constexpr qsizetype MaxMessageSize = 65536;

    // send() hands messages to the SCTP stack while less than this is buffered
    // there and keeps the rest in order here; its completion fires when the
    // message has been handed over, so awaiting each send is flow control.
    static constexpr quint64 SendHighWater = 1024 * 1024;

    ~DataChannel() override;

    QString label() const { return m_label; }
    bool ordered() const { return m_init.ordered; }
    std::optional<int> maxRetransmits() const { return m_init.maxRetransmits; }
    std::optional<int> maxPacketLifeTime() const { return m_init.maxPacketLifeTime; }
    QString protocol() const { return m_init.protocol; }
    bool negotiated() const { return m_init.negotiated; }
    int id() const;

    ReadyState readyState() const { return m_state; }
    static QString toString(ReadyState state);

    // Bytes waiting to be transmitted: queued here plus buffered in SCTP.
    quint64 bufferedAmount() const;
    quint64 bufferedAmountLowThreshold() const { return m_lowThreshold; }
    void setBufferedAmountLowThreshold(quint64 bytes);

    // Queue a text (sent as UTF-8 text) or binary message. Returns false and
    // reports the error through done (asynchronously) when the channel is not
    // open or the message is too large. done runs on this thread once the
    // message has been handed to the transport, in send order.
    bool send(const QString &text, DoneCallback done = {});
    bool sendBinary(const QByteArray &data, DoneCallback done = {});

    // Closes the channel; queued messages fail (their callbacks run later on this
    // thread). Callbacks still pending when the channel is destroyed are dropped.
    void close();

signals:
    void opened();
    void closed();
    void readyStateChanged(zuno::webrtc::DataChannel::ReadyState state);
    void messageReceived(const QString &text);
    void binaryMessageReceived(const QByteArray &data);
    void bufferedAmountLow();
    void errorOccurred(const QString &error);

private:
    friend class PeerConnection;
    friend struct PeerConnectionCallbacks;
    DataChannel(GstWebRTCDataChannel *channel, PeerConnection *owner);

    struct Outgoing
    {
        std::variant<QByteArray, QString> payload; // QString: text message
        qsizetype size = 0;
        DoneCallback done;
    };

    bool enqueue(Outgoing message);
    void pump();
    quint64 transportBuffered() const;
    void complete(DoneCallback done, const QString &error);
    void failQueued(const QString &error, bool notify = true);
    void updateInternalThreshold();
    void checkLowThreshold();

    // Called by PeerConnection on this thread.
    void handleState(int gstState);
    void handleText(const QString &text);
    void handleBinary(const QByteArray &data);
    void handleBufferedLow();
    void handleError(const QString &error);
    void detach(); // the peer connection closed

    GstWebRTCDataChannel *m_channel = nullptr;
    QString m_label;
    DataChannelInit m_init;
    ReadyState m_state = ReadyState::Connecting;
    bool m_openEmitted = false;
    bool m_closedEmitted = false;
    std::deque<Outgoing> m_queue;
    quint64 m_queuedBytes = 0;
    quint64 m_lowThreshold = 0;
    bool m_aboveThreshold = false;
    QTimer m_lowPoll;
};

} // namespace zuno::webrtc
