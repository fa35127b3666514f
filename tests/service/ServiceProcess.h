#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebSocket>

#include <memory>

// Runs the real zuno-service binary ($ZUNO_SERVICE_BIN) on a free loopback port
// with a database in a temporary folder, and talks to it over HTTP and web sockets.
class ServiceProcess
{
public:
    ServiceProcess();
    ~ServiceProcess();

    // Starts the service; extra arguments are appended (e.g. --peer-grace-ms 200).
    bool start(const QStringList &extraArgs = {});
    void stop();
    bool restart(const QStringList &extraArgs = {});

    quint16 port() const { return m_port; }
    QString dbPath() const { return m_dir.filePath(QStringLiteral("service.sqlite")); }
    QString dirPath() const { return m_dir.path(); }
    QByteArray log() const { return m_log; }
    QUrl url(const QString &path) const;
    // With a non-empty hostToken, the query carries it as "hostToken".
    QUrl wsUrl(const QString &sessionId, const QString &role, const QString &hostToken = {}) const;

    struct Reply
    {
        int status = 0;
        QByteArray body;
        QByteArray contentType;
        QJsonDocument json() const { return QJsonDocument::fromJson(body); }
    };
    Reply get(const QString &path);
    Reply post(const QString &path, const QByteArray &body);
    Reply postJson(const QString &path, const QJsonObject &object);

    // Opens a row-reading connection to the service's database (WAL allows it while running).
    QList<QVariantMap> rows(const QString &sql);

private:
    Reply finish(class QNetworkReply *reply);

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QNetworkAccessManager m_nam;
    QByteArray m_log;
    quint16 m_port = 0;
};

// A web-socket client that records every text message it receives.
class WsClient : public QObject
{
    Q_OBJECT
public:
    explicit WsClient(QObject *parent = nullptr);
    bool open(const QUrl &url);          // true once connected; false when refused or closed
    QWebSocket socket;
    QStringList messages;
    bool closed = false;
    QWebSocketProtocol::CloseCode closeCode = QWebSocketProtocol::CloseCodeNormal;
    // Waits until a message with this "type" arrived (or timeoutMs passed) and returns it.
    QJsonObject waitForType(const QString &type, int timeoutMs = 5000);
    bool hasType(const QString &type) const;
    bool waitClosed(int timeoutMs = 5000);
};
