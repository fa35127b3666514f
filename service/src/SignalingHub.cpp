/*
 * Relays signaling frames between the host socket and the viewer socket of each session. It keeps
 * one Slot per session id in m_slots: the two socket pointers, one grace timer per role and an
 * idle timer. accept() admits a socket into its slot. onText() relays its frames or parks them.
 * onDisconnected() starts the role's grace timer, and onGraceExpired() either notifies the peer or
 * ends the session. endSession() closes both sockets and removes the slot. All calls to
 * SessionStore go through storeCall, so a storage error is logged and the call's captured default
 * value stays in place.
 */
#include "SignalingHub.h"

#include "LogCategories.h"
#include "SecureRandom.h"
#include "SessionStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

namespace {

constexpr auto PolicyViolation = QWebSocketProtocol::CloseCodePolicyViolated;

QString messageType(const QString &text)
{
    // size() counts UTF-16 units, and each unit is at least one UTF-8 byte. So text that is over
    // the limit in units is surely over it in bytes, and the encoding step is skipped.
    if (text.size() > SignalingHub::MaxMessageBytes) // cheap pre-check; bytes checked below
        return {};
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() > SignalingHub::MaxMessageBytes)
        return {};
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(utf8, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    const QJsonValue type = doc.object().value(QStringLiteral("type"));
    if (!type.isString())
        return {};
    // An empty text is still a text "type"; return a marker that is never empty.
    return type.toString().isEmpty() ? QStringLiteral("\"\"") : type.toString();
}

} // namespace

SignalingHub::SignalingHub(SessionStore &sessions, qint64 peerGraceMs, qint64 sessionIdleMs, QObject *parent)
    : QObject(parent), m_sessions(sessions), m_peerGraceMs(peerGraceMs), m_sessionIdleMs(sessionIdleMs)
{
}

SignalingHub::~SignalingHub()
{
    // Sockets and timers are children; stop their signals reaching a half-destroyed hub.
    for (Slot &slot : m_slots)
        for (auto &s : slot.sockets)
            if (s)
                s->disconnect(this);
}

// Callers ignore the result and rely on their captured variable keeping its initial value on
// failure. For example, a failed isLive leaves live false, so the socket is refused. Only
// std::exception is caught.
bool SignalingHub::storeCall(const char *what, const std::function<void()> &call)
{
    // These run from socket and timer signals: an exception must not reach the event loop.
    try {
        call();
        return true;
    } catch (const std::exception &e) {
        qCWarning(lcSignaling) << "[Signaling] storage failed in" << what << ":" << e.what();
        return false;
    }
}

QString SignalingHub::roleName(Role role)
{
    return role == Host ? QStringLiteral("host") : QStringLiteral("viewer");
}

int SignalingHub::connectedSocketCount() const
{
    int n = 0;
    for (const Slot &slot : m_slots)
        for (const auto &s : slot.sockets)
            n += s ? 1 : 0;
    return n;
}

// operator[] inserts a default Slot when none exists. That is why only armIdle and accept use
// this, while the handlers use find() so that a stale signal never creates a slot.
SignalingHub::Slot &SignalingHub::slotFor(const QString &sessionId)
{
    return m_slots[sessionId];
}

void SignalingHub::restoreLiveSessions()
{
    QStringList ids;
    // If listing fails, ids stays empty and no idle timer is armed.
    storeCall("liveSessionIds", [&] { ids = m_sessions.liveSessionIds(); });
    for (const QString &id : ids)
        armIdle(id);
    if (!ids.isEmpty())
        qCInfo(lcSignaling) << "[Signaling]" << ids.size() << "live sessions wait for their hosts";
}

void SignalingHub::sessionCreated(const QString &sessionId)
{
    armIdle(sessionId);
}

// Nothing is armed while a host socket is present. The timer is created once per slot and reused,
// and start() on a running timer restarts the full countdown.
void SignalingHub::armIdle(const QString &sessionId)
{
    Slot &slot = slotFor(sessionId);
    if (slot.sockets[Host])
        return;
    if (!slot.idle) {
        slot.idle = new QTimer(this);
        slot.idle->setSingleShot(true);
        connect(slot.idle, &QTimer::timeout, this, [this, sessionId] {
            qCInfo(lcSignaling).noquote() << "[Signaling] host did not join in time; ending" << SecureRandom::logId(sessionId);
            endSession(sessionId, QStringLiteral("host-idle"));
        });
    }
    slot.idle->start(std::chrono::milliseconds(m_sessionIdleMs));
}

// Every socket, refused or accepted, is parented and set to delete itself on disconnect before any
// check. The role is checked first, then the connection state, then the session. The size limit
// and the relay handlers are attached only after all checks pass.
void SignalingHub::accept(QWebSocket *socket)
{
    socket->setParent(this);
    connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);

    static const QRegularExpression pathRe(QStringLiteral("^/ws/remote/([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})$"));
    const QUrl url = socket->requestUrl();
    const QRegularExpressionMatch m = pathRe.match(url.path());
    const QString roleText = QUrlQuery(url).queryItemValue(QStringLiteral("role"));
    if (roleText != QLatin1String("host") && roleText != QLatin1String("viewer")) {
        qCInfo(lcSignaling) << "[Signaling] refused socket: bad role";
        socket->close(PolicyViolation, QStringLiteral("invalid role"));
        return;
    }
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->deleteLater(); // gone before we got to it
        return;
    }
    // A path that does not match yields an empty id. That is refused as an unknown session without
    // asking the store.
    const QString sessionId = m.hasMatch() ? m.captured(1) : QString();
    bool live = false;
    if (!sessionId.isEmpty())
        storeCall("isLive", [&] { live = m_sessions.isLive(sessionId); });
    if (!live) {
        qCInfo(lcSignaling) << "[Signaling] refused socket: unknown session";
        socket->close(PolicyViolation, QStringLiteral("unknown session"));
        return;
    }
    const Role role = roleText == QLatin1String("host") ? Host : Viewer;
    if (role == Host) {
        // The session id is known to every viewer that validated; only the
        // creator's token makes a socket the host (and lets it replace one).
        const QString hostToken = QUrlQuery(url).queryItemValue(QStringLiteral("hostToken"), QUrl::FullyDecoded);
        bool isHost = false;
        // If the store call fails, isHost stays false and the host socket is refused.
        storeCall("hostTokenMatches", [&] { isHost = m_sessions.hostTokenMatches(sessionId, hostToken); });
        if (!isHost) {
            qCWarning(lcSignaling).noquote() << "[Signaling] refused host socket: missing or wrong host token for"
                                             << SecureRandom::logId(sessionId);
            socket->close(PolicyViolation, QStringLiteral("host token required"));
            return;
        }
    }
    socket->setMaxAllowedIncomingMessageSize(HardMessageLimitBytes);

    Slot &slot = slotFor(sessionId);
    // Disconnecting the hub first keeps onDisconnected from running for the old socket, so it
    // starts no grace timer. Its own deleteLater connection, whose receiver is the socket, still
    // fires.
    if (QWebSocket *old = slot.sockets[role]) {
        // The newer connection wins; the old one leaves without a presence notice.
        old->disconnect(this);
        old->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("replaced by a newer connection"));
    }
    slot.sockets[role] = socket;
    // A socket returning within the grace period stops its role's timer, so the peer never hears
    // peer-disconnected.
    if (slot.grace[role])
        slot.grace[role]->stop();
    qCInfo(lcSignaling).noquote() << "[Signaling]" << roleName(role) << "joined" << SecureRandom::logId(sessionId);

    // The socket is captured so that onText and onDisconnected can ignore signals from a socket
    // that has since been replaced.
    connect(socket, &QWebSocket::textMessageReceived, this, [this, sessionId, role, socket](const QString &text) {
        onText(sessionId, role, socket, text);
    });
    connect(socket, &QWebSocket::disconnected, this, [this, sessionId, role, socket] {
        onDisconnected(sessionId, role, socket);
    });
    // Binary frames have no meaning here; they are dropped by not listening to them.

    if (role == Host) {
        if (slot.idle)
            slot.idle->stop();
        storeCall("markHostJoined", [&] { m_sessions.markHostJoined(sessionId); });
        // The parked connect-request is delivered once and then cleared.
        if (!slot.pendingConnectRequest.isEmpty()) {
            socket->sendTextMessage(slot.pendingConnectRequest);
            slot.pendingConnectRequest.clear();
        }
    }
}

void SignalingHub::onText(const QString &sessionId, Role role, QWebSocket *socket, const QString &text)
{
    auto it = m_slots.find(sessionId);
    // Frames from a replaced socket, or for a session that has ended, are ignored.
    if (it == m_slots.end() || it->sockets[role] != socket)
        return;
    const QString type = messageType(text);
    if (type.isEmpty()) {
        qCDebug(lcSignaling).noquote() << "[Signaling] dropped malformed frame from" << roleName(role);
        return;
    }
    const Role other = role == Host ? Viewer : Host;
    if (QWebSocket *peer = it->sockets[other]) {
        peer->sendTextMessage(text);
        qCDebug(lcSignaling).noquote() << "[Signaling] relayed" << type << roleName(role) << "->" << roleName(other);
    } else if (role == Viewer && type == QLatin1String("connect-request")) {
        it->pendingConnectRequest = text;
        qCDebug(lcSignaling).noquote() << "[Signaling] kept connect-request until the host is back";
    } else {
        qCDebug(lcSignaling).noquote() << "[Signaling] dropped" << type << "to absent" << roleName(other);
    }
}

void SignalingHub::onDisconnected(const QString &sessionId, Role role, QWebSocket *socket)
{
    auto it = m_slots.find(sessionId);
    if (it == m_slots.end() || it->sockets[role] != socket)
        return;
    it->sockets[role] = nullptr;
    qCInfo(lcSignaling).noquote() << "[Signaling]" << roleName(role) << "left" << SecureRandom::logId(sessionId);
    // A departing viewer takes its parked request with it. A departing host is recorded in the
    // store.
    if (role == Viewer)
        it->pendingConnectRequest.clear();
    else
        storeCall("markHostLeft", [&] { m_sessions.markHostLeft(sessionId); });
    // The grace timer for a role is created lazily and then reused on every later departure of
    // that role.
    if (!it->grace[role]) {
        it->grace[role] = new QTimer(this);
        it->grace[role]->setSingleShot(true);
        connect(it->grace[role], &QTimer::timeout, this, [this, sessionId, role] { onGraceExpired(sessionId, role); });
    }
    it->grace[role]->start(std::chrono::milliseconds(m_peerGraceMs));
}

void SignalingHub::onGraceExpired(const QString &sessionId, Role role)
{
    auto it = m_slots.find(sessionId);
    // Nothing happens if the same role has reconnected in the meantime. When a viewer's grace
    // expires, the host is only notified; when the host's expires, the viewer is notified and the
    // session also ends.
    if (it == m_slots.end() || it->sockets[role])
        return;
    const Role other = role == Host ? Viewer : Host;
    if (QWebSocket *peer = it->sockets[other]) {
        const QJsonObject notice{{QStringLiteral("type"), QStringLiteral("peer-disconnected")},
                                 {QStringLiteral("role"), roleName(role)}};
        peer->sendTextMessage(QString::fromUtf8(QJsonDocument(notice).toJson(QJsonDocument::Compact)));
    }
    if (role == Host) {
        qCInfo(lcSignaling).noquote() << "[Signaling] host left for good; ending" << SecureRandom::logId(sessionId);
        endSession(sessionId, QStringLiteral("host-left"));
    }
}

void SignalingHub::endSession(const QString &sessionId, const QString &reason)
{
    // The store is told first, even when there is no slot for the id.
    storeCall("end", [&] { m_sessions.end(sessionId, reason); });
    auto it = m_slots.find(sessionId);
    if (it == m_slots.end())
        return;
    // The slot is copied and erased before any socket is closed, so handlers that run during the
    // closes find no slot.
    Slot slot = *it;
    m_slots.erase(it);
    // The loop covers Host (0) and Viewer (1), the two indexes of the arrays in a Slot.
    for (int r = Host; r <= Viewer; ++r) {
        if (QWebSocket *s = slot.sockets[r]) {
            // For "host-left", onGraceExpired has already sent the viewer this notice, so it is
            // added here only for "host-idle".
            if (r == Viewer && reason == QLatin1String("host-idle")) {
                const QJsonObject notice{{QStringLiteral("type"), QStringLiteral("peer-disconnected")},
                                         {QStringLiteral("role"), QStringLiteral("host")}};
                s->sendTextMessage(QString::fromUtf8(QJsonDocument(notice).toJson(QJsonDocument::Compact)));
            }
            s->disconnect(this);
            s->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("session ended"));
        }
        // deleteLater: this may run inside one of these timers' own timeout.
        if (slot.grace[r])
            slot.grace[r]->deleteLater();
    }
    if (slot.idle)
        slot.idle->deleteLater();
}
