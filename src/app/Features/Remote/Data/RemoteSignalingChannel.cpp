/*
 * Implements the signaling web-socket client. connect() cancels any pending attempt, bumps
 * m_generation and, once the previous socket is released, opens a new QWebSocket whose signal
 * handlers carry that generation. Each generation-tagged callback compares its number with
 * m_generation, so late events of an older socket are ignored. While a connect is pending,
 * m_pending holds its callback; whichever of onConnected, failConnect or cancelPending runs first
 * takes it and resets it, and the single-shot timer bounds the wait. Handlers are copied before
 * being called and a QPointer checks the channel afterwards, because a handler may dispose or
 * destroy it.
 */
#include "RemoteSignalingChannel.h"

#include "Core/AppContext.h"
#include "Core/Di/ServiceLocator.h"
#include "Core/Network/ApiBaseConfig.h"
#include "HostSessionTokens.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <memory>
#include <utility>

Q_LOGGING_CATEGORY(lcSignaling, "zuno.remote.signaling")

namespace zuno {

namespace {

const QString kPrefix = QStringLiteral("[SignalingChannel] ");
const QString kHostRole = QStringLiteral("host");
// Also the key that redactedAddress masks, so the token added by withHostToken never reaches a
// log.
const QString kHostTokenKey = QStringLiteral("hostToken");

// "type" for a log line: outside input, so kept short and on one line.
QString typeForLog(const QJsonObject &message)
{
    const QJsonValue v = message.value(QLatin1String("type"));
    QString text;
    if (v.isString())
        text = v.toString();
    else if (v.isUndefined() || v.isNull())
        text = QStringLiteral("null");
    else
        text = QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    // Capped at 64 characters plus "...", so a huge "type" cannot flood the log.
    return text.size() > 64 ? text.left(64) + QStringLiteral("...") : text;
}

} // namespace

RemoteSignalingChannel::RemoteSignalingChannel(AppContext &context, QObject *parent)
    : QObject(parent), m_context(context), m_connectTimer(new QTimer(this))
{
    m_connectTimer->setSingleShot(true);
    m_connectTimer->setInterval(kConnectTimeoutMs);
    QObject::connect(m_connectTimer, &QTimer::timeout, this, [this]() {
        // The time-out only counts while a connect is pending; once the attempt is settled a late
        // timeout does nothing.
        if (m_pending)
            failConnect(QStringLiteral("Connection timed out"));
    });
}

RemoteSignalingChannel::~RemoteSignalingChannel()
{
    // Nobody is called back from here: the owner is going away.
    m_pending.reset();
    m_onMessage = nullptr;
    m_onError = nullptr;
    // The socket is detached rather than deleted with the channel, so its close handshake can
    // still finish.
    releaseSocket(nullptr);
}

void RemoteSignalingChannel::connect(const QString &sessionId, const QString &role, MessageHandler onMessage,
                                     ErrorHandler onError, ConnectCallback done)
{
    // An attempt that is still pending gets "Connection cancelled" through its own `done`, before
    // any new state is set; its `onError` is not called.
    cancelPending();
    // The generation is captured by the deferred open and by every socket signal, so they can tell
    // whether they still belong to the current attempt.
    const quint64 generation = ++m_generation;
    m_sessionId = sessionId;
    m_role = role;
    m_onMessage = std::move(onMessage);
    m_onError = std::move(onError);
    m_pending = Pending{generation, std::move(done)};
    m_state = State::Connecting;
    // The previous socket is closed before the next one is opened, so the
    // service never sees two sockets of this side at once.
    releaseSocket([this, generation]() {
        // A connect or dispose that came while the old socket was closing has bumped the
        // generation or cleared m_pending, which makes this a no-op.
        if (generation != m_generation || !m_pending)
            return;
        QUrl url = m_context.apiBaseConfig().buildWebSocketUri(m_sessionId, m_role);
        if (m_role == kHostRole) {
            const std::optional<QString> token = hostTokenFor(m_sessionId);
            if (!token) {
                // The service would refuse the socket, and a refusal after the
                // handshake looks like an open socket that closes. Fail here,
                // on the next turn, so callers never get called back inside connect().
                QTimer::singleShot(0, this, [this, generation]() {
                    if (generation == m_generation && m_pending)
                        failConnect(QStringLiteral("No host token for this session (not created in this window)"));
                });
                return;
            }
            url = withHostToken(url, *token);
        }
        open(generation, url);
    });
}

void RemoteSignalingChannel::setHostSessionTokens(std::shared_ptr<HostSessionTokens> tokens)
{
    m_hostTokens = std::move(tokens);
}

std::optional<QString> RemoteSignalingChannel::hostTokenFor(const QString &sessionId) const
{
    // An explicitly set holder wins; otherwise the ServiceLocator is asked on each call, and when
    // it has none the host has no token.
    std::shared_ptr<HostSessionTokens> tokens = m_hostTokens;
    if (!tokens) {
        ServiceLocator &locator = m_context.serviceLocator();
        if (locator.isRegistered<HostSessionTokens>())
            tokens = locator.get<HostSessionTokens>();
    }
    return tokens ? tokens->tokenFor(sessionId) : std::nullopt;
}

void RemoteSignalingChannel::open(quint64 generation, const QUrl &url)
{
    qCDebug(lcSignaling).noquote() << kPrefix + QStringLiteral("Connecting to ") + redactedAddress(url, m_sessionId);
    // Parented to the channel, so it is deleted with it unless releaseSocket has detached it
    // first.
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setMaxAllowedIncomingMessageSize(kMaxIncomingMessageBytes);
    // The frame limit equals the message limit, so a single oversized frame is refused the same
    // way as an oversized message.
    socket->setMaxAllowedIncomingFrameSize(kMaxIncomingMessageBytes);
    m_socket = socket;
    QObject::connect(socket, &QWebSocket::connected, this, [this, generation]() { onConnected(generation); });
    QObject::connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
                     [this, generation](QAbstractSocket::SocketError) { onSocketError(generation); });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, generation]() { onDisconnected(generation); });
    // Text messages are not generation-tagged: releaseSocket removes every connection of an old
    // socket to this channel, so only the current socket reaches onTextMessage.
    QObject::connect(socket, &QWebSocket::textMessageReceived, this, &RemoteSignalingChannel::onTextMessage);
    // Binary frames are not part of the protocol: binaryMessageReceived stays unconnected.
    m_connectTimer->start();
    socket->open(url);
}

void RemoteSignalingChannel::onConnected(quint64 generation)
{
    if (!m_pending || m_pending->generation != generation)
        return;
    m_connectTimer->stop();
    m_state = State::Open;
    qCDebug(lcSignaling).noquote() << kPrefix + QStringLiteral("WebSocket connected (") + m_role + QLatin1Char(')');
    // m_pending is cleared before opened() is emitted, so a slot that calls connect or dispose
    // does not cancel this attempt; `done` still gets success.
    Pending pending = std::move(*m_pending);
    m_pending.reset();
    // Slots of opened() may delete the channel; `done` runs only if it survived.
    QPointer<RemoteSignalingChannel> self(this);
    Q_EMIT opened();
    if (self && pending.done)
        pending.done(std::nullopt);
}

void RemoteSignalingChannel::onSocketError(quint64 generation)
{
    if (generation != m_generation || !m_socket)
        return;
    const QString error = m_socket->errorString();
    // An error while connecting settles the pending attempt through failConnect and is not also
    // reported as a stream error.
    if (m_pending) {
        failConnect(error);
        return;
    }
    // Errors of a socket that is already closed are ignored.
    if (m_state != State::Open)
        return;
    qCDebug(lcSignaling).noquote() << kPrefix + QStringLiteral("Stream error: ") + error;
    const ErrorHandler onError = m_onError; // the handler may dispose the channel
    QPointer<RemoteSignalingChannel> self(this);
    if (onError)
        onError(error);
    if (self)
        Q_EMIT errorOccurred(error);
}

void RemoteSignalingChannel::onDisconnected(quint64 generation)
{
    if (generation != m_generation)
        return;
    if (m_pending) {
        QString error = m_socket ? m_socket->errorString() : QString();
        // Qt gives no useful text when the peer simply closes, so an empty or generic "Unknown
        // error" becomes a clearer message.
        if (error.isEmpty() || error == QLatin1String("Unknown error"))
            error = QStringLiteral("Connection closed before it was open");
        failConnect(error);
        return;
    }
    if (m_state != State::Open)
        return;
    // The dead socket stays until the next connect or dispose; sends meanwhile are lost.
    m_state = State::Closed;
    qCDebug(lcSignaling).noquote() << kPrefix + QStringLiteral("Stream closed");
    // Only an open stream that ends emits closed(); dispose bumps the generation first, so it
    // never reaches this line.
    Q_EMIT closed();
}

void RemoteSignalingChannel::onTextMessage(const QString &text)
{
    const DecodedFrame frame = decodeFrame(text);
    switch (frame.kind) {
    // Invalid JSON and JSON that is not an object are both dropped; only invalid JSON is logged,
    // and the connection stays open either way.
    case DecodedFrame::Kind::Invalid:
        qCDebug(lcSignaling).noquote() << kPrefix + QStringLiteral("JSON parse error: ") + frame.error;
        return;
    case DecodedFrame::Kind::NotObject:
        return;
    case DecodedFrame::Kind::Object:
        break;
    }
    // Only the message type is logged, never the content, which may hold SDP or credentials.
    qCDebug(lcSignaling).noquote() << kPrefix + QStringLiteral("Received: type=") + typeForLog(frame.object);
    const MessageHandler onMessage = m_onMessage; // the handler may dispose the channel
    QPointer<RemoteSignalingChannel> self(this);
    if (onMessage)
        onMessage(frame.object);
    if (self)
        Q_EMIT messageReceived(frame.object);
}

void RemoteSignalingChannel::failConnect(const QString &error)
{
    m_connectTimer->stop();
    qCDebug(lcSignaling).noquote() << kPrefix + QStringLiteral("WebSocket connection failed: ") + error;
    // The attempt is taken out first, so a `done` or handler that calls connect again starts from
    // a clean slate.
    std::optional<Pending> pending = std::move(m_pending);
    m_pending.reset();
    const ErrorHandler onError = m_onError;
    // Torn down before anyone is told, so a handler may connect again at once.
    ++m_generation;
    m_state = State::Closed;
    m_onMessage = nullptr;
    m_onError = nullptr;
    releaseSocket(nullptr);

    QPointer<RemoteSignalingChannel> self(this);
    // The order is onError, then errorOccurred, then `done`, and each later step runs only if the
    // channel still exists.
    if (onError)
        onError(error);
    if (!self)
        return;
    Q_EMIT errorOccurred(error);
    if (self && pending && pending->done)
        pending->done(error);
}

bool RemoteSignalingChannel::send(const QJsonObject &message)
{
    // The type is logged before the state check, so dropped messages show up in the log too.
    qCDebug(lcSignaling).noquote() << kPrefix + QStringLiteral("Sending: type=") + typeForLog(message);
    // Both checks are needed: after the peer closes, m_state is Closed while the dead socket
    // object is still kept.
    if (m_state != State::Open || !m_socket || m_socket->state() != QAbstractSocket::ConnectedState) {
        qCDebug(lcSignaling).noquote() << kPrefix + QStringLiteral("Not connected, message dropped");
        return false;
    }
    // Compact encoding keeps the message on one line in one text frame.
    m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    return true;
}

void RemoteSignalingChannel::dispose(std::function<void()> done)
{
    // A pending attempt ends with "Connection cancelled" through `done`; `onError` is not called.
    cancelPending();
    // Bumping the generation makes every late event of the old socket a no-op.
    ++m_generation;
    m_state = State::Closed;
    m_onMessage = nullptr;
    m_onError = nullptr;
    releaseSocket(std::move(done));
}

void RemoteSignalingChannel::cancelPending()
{
    if (!m_pending)
        return;
    m_connectTimer->stop();
    // Moved out before `done` runs, so a `done` that calls connect again does not find this
    // attempt still pending.
    Pending pending = std::move(*m_pending);
    m_pending.reset();
    if (pending.done)
        pending.done(QStringLiteral("Connection cancelled"));
}

void RemoteSignalingChannel::releaseSocket(std::function<void()> then)
{
    QWebSocket *socket = m_socket;
    m_socket = nullptr;
    if (!socket) {
        // With no socket, `then` runs at once, synchronously inside the caller.
        if (then)
            then();
        return;
    }
    // All connections from the old socket to this channel are cut, so none of its later events
    // reach the handlers or signals.
    QObject::disconnect(socket, nullptr, this, nullptr);
    // The socket finishes closing on its own, even if this channel goes away.
    socket->setParent(nullptr);
    // Deletes the socket once its close handshake finishes.
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    // The timer is owned by the socket, so it is dropped if the socket goes away first; otherwise
    // it cuts a close that takes longer than kCloseWaitMs.
    QTimer::singleShot(kCloseWaitMs, socket, [socket]() {
        socket->abort();
        socket->deleteLater();
    });
    if (then)
        QObject::connect(socket, &QObject::destroyed, this, std::move(then));
    if (socket->state() == QAbstractSocket::ConnectedState)
        socket->close();
    else
        socket->abort();
    // When the socket is already unconnected, deletion is scheduled here instead of waiting for a
    // disconnected signal.
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
}

QString RemoteSignalingChannel::streamErrorReportMessage(const QString &role, const QString &error)
{
    return QStringLiteral("Signaling WebSocket stream error (") + role + QStringLiteral("): ") + error;
}

QString RemoteSignalingChannel::redactedAddress(const QUrl &address, const QString &sessionId)
{
    QUrl copy = address;
    QString path = copy.path();
    // Example: the id "abcdef123456" (12 characters) leaves "abcd..." at the end of the path; an
    // id of 8 characters or fewer becomes just "...".
    if (!sessionId.isEmpty() && path.endsWith(sessionId)) {
        path.chop(sessionId.size());
        path += (sessionId.size() > 8 ? sessionId.left(4) : QString()) + QStringLiteral("...");
        copy.setPath(path);
    }
    QUrlQuery query(copy);
    if (query.hasQueryItem(kHostTokenKey)) {
        query.removeAllQueryItems(kHostTokenKey);
        query.addQueryItem(kHostTokenKey, QStringLiteral("..."));
        copy.setQuery(query);
    }
    return copy.toString();
}

QUrl RemoteSignalingChannel::withHostToken(const QUrl &address, const QString &token)
{
    QUrl url = address;
    // The existing query is kept in encoded form and the new pair appended with "&", so earlier
    // parameters such as role are preserved.
    QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty())
        query += QLatin1Char('&');
    // The token is percent-encoded so characters like "&" or "=" cannot split the query: "a&b"
    // becomes "hostToken=a%26b".
    query += kHostTokenKey + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(token));
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

RemoteSignalingChannel::DecodedFrame RemoteSignalingChannel::decodeFrame(const QString &text)
{
    DecodedFrame frame;
    const QByteArray bytes = text.toUtf8();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // Valid JSON arrays are reported as NotObject, not as an error.
    if (error.error == QJsonParseError::NoError) {
        frame.kind = doc.isObject() ? DecodedFrame::Kind::Object : DecodedFrame::Kind::NotObject;
        if (doc.isObject())
            frame.object = doc.object();
        return frame;
    }
    // QJsonDocument takes only objects and arrays; a lone number or text is
    // still valid JSON, just not a message.
    QJsonParseError wrappedError;
    // Retrying inside brackets tells a lone scalar from garbage: "42" parses as "[42]" with one
    // element and is NotObject, while "1,2" gives two elements and stays Invalid.
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + bytes + "]", &wrappedError);
    if (wrappedError.error == QJsonParseError::NoError && wrapped.array().size() == 1) {
        frame.kind = DecodedFrame::Kind::NotObject;
        return frame;
    }
    frame.kind = DecodedFrame::Kind::Invalid;
    // The reported text and offset come from the first, unwrapped parse, so they point into the
    // frame as received.
    frame.error = error.errorString() + QStringLiteral(" at offset ") + QString::number(error.offset);
    return frame;
}

} // namespace zuno
