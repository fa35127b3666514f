#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QWebSocket;

namespace zuno {

class AppContext;
class HostSessionTokens;

// Client of a remote session's signaling web socket ("/ws/remote/" + session id,
// query role=host|viewer). One per host screen and per viewer session pane,
// owned by its controller and reused across connections. UI thread only.
//
// Incoming text frames that hold a JSON object go to the message handler (and
// messageReceived), one at a time in arrival order. Binary frames and JSON that
// is not an object are dropped; invalid JSON is logged and dropped. None of them
// closes the connection. The channel never reconnects by itself.
//
// Role "host" needs the session's host token, which only the window that
// created the session holds: the channel takes it from the window's
// HostSessionTokens (registered in the ServiceLocator, or set explicitly) and
// adds it to the address as "hostToken". Without one, connect fails without
// opening anything. The token never reaches a log.
class RemoteSignalingChannel : public QObject {
    Q_OBJECT
public:
    enum class State { Closed, Connecting, Open };
    Q_ENUM(State)

    using MessageHandler = std::function<void(const QJsonObject &message)>;
    using ErrorHandler = std::function<void(const QString &error)>;
    // Error text, or none once the socket is open.
    using ConnectCallback = std::function<void(const std::optional<QString> &error)>;

    // Larger incoming messages make Qt close the socket: signaling messages are
    // small (the largest is an SDP offer of a few KiB).
    static constexpr quint64 kMaxIncomingMessageBytes = 1024 * 1024;
    // QWebSocket has no handshake time-out of its own; same bound as the REST calls.
    static constexpr int kConnectTimeoutMs = 20000;
    // How long a closing socket may take to finish the close handshake before it
    // is cut, so that connect() can open the next one.
    static constexpr int kCloseWaitMs = 2000;

    explicit RemoteSignalingChannel(AppContext &context, QObject *parent = nullptr);
    ~RemoteSignalingChannel() override;

    // Closes any previous socket of this channel and waits for it, then opens
    // buildWebSocketUri(sessionId, role), plus the host token for role "host"
    // (no token for the session: fails on the next event-loop turn, after
    // `onError` got the error; nothing is opened). `done` runs once: with none when the
    // socket is open, or with the error after `onError` got it (failure,
    // time-out). A connect or dispose that comes before the socket is open
    // cancels it: its `done` then gets an error and `onError` is not called.
    // `onError` also receives errors of the open socket. Handlers may be empty.
    void connect(const QString &sessionId, const QString &role, MessageHandler onMessage, ErrorHandler onError,
                 ConnectCallback done = {});

    // Encodes the object as one text frame. Without an open socket the message
    // is logged and lost; returns whether it was handed to the socket.
    bool send(const QJsonObject &message);

    // Stops listening, closes the socket and forgets it; `done` runs once the
    // socket is gone (at once when there is none). Safe to call any time.
    void dispose(std::function<void()> done = {});

    State state() const { return m_state; }
    QString role() const { return m_role; }

    // Where host tokens come from. Optional: by default the holder registered
    // in the window's ServiceLocator is used. For a RemoteSignalingService
    // that was not taken from the registry, pass its hostSessionTokens().
    void setHostSessionTokens(std::shared_ptr<HostSessionTokens> tokens);

    // The stream-error report text of a side: "Signaling WebSocket stream error (host): " + error.
    static QString streamErrorReportMessage(const QString &role, const QString &error);
    // The address with the session identifier shortened, for logs: the identifier
    // is all it takes to join the socket.
    // A host token in the query is replaced by "...".
    static QString redactedAddress(const QUrl &address, const QString &sessionId);
    // `address` with the query parameter hostToken=token added (percent-encoded).
    static QUrl withHostToken(const QUrl &address, const QString &token);

    // Outcome of decoding one text frame.
    struct DecodedFrame {
        enum class Kind { Object, NotObject, Invalid };
        Kind kind = Kind::Invalid;
        QJsonObject object; // Kind::Object
        QString error;      // Kind::Invalid
    };
    static DecodedFrame decodeFrame(const QString &text);

Q_SIGNALS:
    void opened();
    void messageReceived(const QJsonObject &message);
    void errorOccurred(const QString &error);
    // The open socket closed (by the service or the network); not emitted by dispose().
    void closed();

private:
    struct Pending {
        quint64 generation = 0;
        ConnectCallback done;
    };

    void open(quint64 generation, const QUrl &url);
    void onConnected(quint64 generation);
    void onSocketError(quint64 generation);
    void onDisconnected(quint64 generation);
    void onTextMessage(const QString &text);
    void failConnect(const QString &error);
    void cancelPending();
    // Detaches the current socket and lets it close on its own; `then` runs once it is gone.
    void releaseSocket(std::function<void()> then);
    std::optional<QString> hostTokenFor(const QString &sessionId) const;

    AppContext &m_context;
    std::shared_ptr<HostSessionTokens> m_hostTokens; // set explicitly; else the registry's
    QPointer<QWebSocket> m_socket;
    QTimer *m_connectTimer = nullptr;
    State m_state = State::Closed;
    QString m_role;
    QString m_sessionId;
    MessageHandler m_onMessage;
    ErrorHandler m_onError;
    std::optional<Pending> m_pending;
    quint64 m_generation = 0;
};

} // namespace zuno
