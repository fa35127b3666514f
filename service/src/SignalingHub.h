#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QTimer;
class QWebSocket;
class SessionStore;

// Signaling relay of remote sessions: one web socket per session and role.
//
// - A host socket must carry the session's host token (?hostToken=...), which
//   only the creator of the session received; viewers need only the id.
// - Every text frame that is a JSON object with a text "type" goes unchanged to
//   the other side of the session; everything else is dropped, the socket stays.
// - A second socket of the same session and role replaces the first (closed).
// - When a side leaves, the other side hears {"type":"peer-disconnected","role":...}
//   only after the grace period, and only if the same role has not come back.
//   When the host has left for good the session ends.
// - A session whose host is not connected (new, or found live at start-up) ends
//   after the idle time unless its host joins.
// - Frames to a side that is not connected are dropped, except the viewer's latest
//   "connect-request", kept for a host that is away and handed over when it joins.
// - No "snapshot" is sent (see README).
//
// Runs on the thread that owns it; sockets are children of the hub.
class SignalingHub : public QObject
{
    Q_OBJECT
public:
    SignalingHub(SessionStore &sessions, qint64 peerGraceMs, qint64 sessionIdleMs, QObject *parent = nullptr);
    ~SignalingHub() override;

    // Arms the idle timers of sessions that are live in the database (after a restart).
    void restoreLiveSessions();
    // A new session: its host has sessionIdleMs to join.
    void sessionCreated(const QString &sessionId);
    // Takes an upgraded socket from the HTTP server; refuses it with close code
    // 1008 when the path names no live session, the role is not host/viewer, or
    // a host socket lacks the session's host token (query "hostToken").
    void accept(QWebSocket *socket);

    static constexpr qsizetype MaxMessageBytes = 1024 * 1024;
    // Frames above this are not even buffered: the socket is closed by Qt.
    static constexpr qsizetype HardMessageLimitBytes = 8 * 1024 * 1024;

    int connectedSocketCount() const;

private:
    enum Role { Host = 0, Viewer = 1 };
    struct Slot
    {
        QPointer<QWebSocket> sockets[2];
        QTimer *grace[2] = {nullptr, nullptr};
        QTimer *idle = nullptr;
        QString pendingConnectRequest; // viewer's latest, while the host is away
    };

    Slot &slotFor(const QString &sessionId);
    void onText(const QString &sessionId, Role role, QWebSocket *socket, const QString &text);
    void onDisconnected(const QString &sessionId, Role role, QWebSocket *socket);
    void onGraceExpired(const QString &sessionId, Role role);
    void armIdle(const QString &sessionId);
    void endSession(const QString &sessionId, const QString &reason);
    static QString roleName(Role role);
    static bool storeCall(const char *what, const std::function<void()> &call);

    SessionStore &m_sessions;
    qint64 m_peerGraceMs;
    qint64 m_sessionIdleMs;
    QHash<QString, Slot> m_slots;
};
