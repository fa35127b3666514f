/*
 * Launches the service binary named by ZUNO_SERVICE_BIN as a child process on a loopback port
 * picked by the OS, with its SQLite database in a temporary folder owned by the object. It also
 * gives tests blocking HTTP, web-socket and direct database access to that service. start reads
 * the chosen port from the process's merged output, which collects in m_log across every start and
 * stop of the object. url and wsUrl build addresses from that port, so they only point anywhere
 * after a successful start. get, post and postJson all go through finish, which runs a local event
 * loop until the reply ends or ten seconds pass; rows opens a fresh, uniquely named connection to
 * the same database file for each query.
 */
#include "ServiceProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QTimer>
#include <QUuid>

ServiceProcess::ServiceProcess() = default;

ServiceProcess::~ServiceProcess()
{
    // Stopping here means the child process does not outlive the test object; stop returns at once
    // when nothing was started.
    stop();
}

QUrl ServiceProcess::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

QUrl ServiceProcess::wsUrl(const QString &sessionId, const QString &role, const QString &hostToken) const
{
    // The two-argument arg fills %2 and %3 in a single pass, so a "%" sequence inside sessionId is
    // not read as a placeholder; sessionId and role go in as given, and only the token is
    // percent-encoded.
    QString url = QStringLiteral("ws://127.0.0.1:%1/ws/remote/%2?role=%3").arg(m_port).arg(sessionId, role);
    if (!hostToken.isEmpty())
        url += QStringLiteral("&hostToken=") + QString::fromLatin1(QUrl::toPercentEncoding(hostToken));
    return QUrl(url);
}

bool ServiceProcess::start(const QStringList &extraArgs)
{
    const QString bin = qEnvironmentVariable("ZUNO_SERVICE_BIN");
    // dbPath points into m_dir, so a temporary folder that could not be created makes starting
    // pointless.
    if (bin.isEmpty() || !m_dir.isValid())
        return false;
    m_process = std::make_unique<QProcess>();
    // Merging the channels lets the port line be found whichever stream the service prints it on,
    // and keeps the log in one place.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // Asking for port 0 lets the OS choose a free port; the real one is only known from the
    // service's output.
    QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--db"), dbPath()};
    args << extraArgs;
    m_process->start(bin, args);
    if (!m_process->waitForStarted(5000))
        return false;
    // The service prints its chosen port once it listens.
    static const QRegularExpression re(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
    QElapsedTimer t;
    t.start();
    m_port = 0;
    const qsizetype logStart = m_log.size(); // earlier runs' lines name earlier ports
    // The loop ends on a match, after 15 s, or as soon as the process exits (for example on bad
    // arguments), polling in 100 ms slices.
    while (t.elapsed() < 15000 && m_process->state() == QProcess::Running) {
        m_process->waitForReadyRead(100);
        m_log += m_process->readAll();
        // The whole output of this run is matched again on each pass, so a port line split across
        // two reads still matches once complete.
        const auto m = re.match(QString::fromUtf8(m_log.mid(logStart)));
        if (m.hasMatch()) {
            // toUShort gives 0 for a number above 65535, which makes start report failure.
            m_port = m.captured(1).toUShort();
            break;
        }
    }
    // The handler is connected only after the loop, so later output keeps flowing into m_log
    // whenever the event loop runs, for example inside QTest::qWait. Resetting the process object
    // in stop removes the connection with it.
    QObject::connect(m_process.get(), &QProcess::readyRead, [this] { m_log += m_process->readAll(); });
    // Failure here means the port line never appeared; the process may still be running, and stop
    // handles that.
    return m_port != 0;
}

void ServiceProcess::stop()
{
    if (!m_process)
        return;
    if (m_process->state() == QProcess::Running) {
        // terminate asks for an orderly shutdown first; kill is only used if the process is still
        // alive after 5 s.
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
    // Output left unread at exit is drained into the log before the process object and its
    // readyRead connection are destroyed.
    m_log += m_process->readAll();
    m_process.reset();
}

bool ServiceProcess::restart(const QStringList &extraArgs)
{
    // The temporary folder is kept, so the restarted service opens the same database file.
    stop();
    return start(extraArgs);
}

ServiceProcess::Reply ServiceProcess::finish(QNetworkReply *reply)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The timer is bound to the loop object, so it cannot fire into a later loop once this one is
    // gone.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    // A reply that has already finished will not emit finished again, so entering the loop would
    // wait out the full 10 s.
    if (!reply->isFinished())
        loop.exec();
    Reply r;
    // The status is 0 when no HTTP response arrived, for example on a refused connection or a
    // timeout.
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    r.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    // The reply is freed the next time control returns to an event loop, not here.
    reply->deleteLater();
    return r;
}

ServiceProcess::Reply ServiceProcess::get(const QString &path)
{
    QNetworkRequest req(url(path));
    return finish(m_nam.get(req));
}

ServiceProcess::Reply ServiceProcess::post(const QString &path, const QByteArray &body)
{
    QNetworkRequest req(url(path));
    // The JSON content type is sent for every body, including non-JSON ones, so malformed-body
    // tests differ only in the bytes.
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return finish(m_nam.post(req, body));
}

ServiceProcess::Reply ServiceProcess::postJson(const QString &path, const QJsonObject &object)
{
    return post(path, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QList<QVariantMap> ServiceProcess::rows(const QString &sql)
{
    QList<QVariantMap> out;
    // Connections are registered globally by name, so a fresh UUID keeps each call from clashing
    // with any other connection.
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbPath());
        if (db.open()) {
            QSqlQuery q(db);
            // A failed open or query returns an empty list, which looks the same as a query with
            // no rows.
            if (q.exec(sql)) {
                while (q.next()) {
                    QVariantMap row;
                    const QSqlRecord rec = q.record();
                    for (int i = 0; i < rec.count(); ++i)
                        row.insert(rec.fieldName(i), q.value(i));
                    out << row;
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

WsClient::WsClient(QObject *parent)
    : QObject(parent)
{
    // Messages are never cleared by this class, so every later search also sees older ones.
    connect(&socket, &QWebSocket::textMessageReceived, this, [this](const QString &m) { messages << m; });
    connect(&socket, &QWebSocket::disconnected, this, [this] {
        closed = true;
        // The close code is captured at the moment of disconnection, while the socket still holds
        // it.
        closeCode = socket.closeCode();
    });
}

bool WsClient::open(const QUrl &url)
{
    // open is asynchronous; qWaitFor runs the event loop until the socket connects, the
    // disconnected handler marks it closed, or 5 s pass.
    socket.open(url);
    (void)QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState || closed; }, 5000);
    return socket.state() == QAbstractSocket::ConnectedState;
}

bool WsClient::hasType(const QString &type) const
{
    for (const QString &m : messages)
        if (QJsonDocument::fromJson(m.toUtf8()).object().value(QStringLiteral("type")).toString() == type)
            return true;
    return false;
}

QJsonObject WsClient::waitForType(const QString &type, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (true) {
        // Each pass scans from the first message, so the earliest match is returned, even one an
        // earlier call already returned.
        for (const QString &m : std::as_const(messages)) {
            const QJsonObject o = QJsonDocument::fromJson(m.toUtf8()).object();
            if (o.value(QStringLiteral("type")).toString() == type)
                return o;
        }
        // The elapsed time is checked after the scan, so a message already present is returned
        // even with timeoutMs 0; a timeout yields an empty object.
        if (t.elapsed() > timeoutMs)
            return {};
        // qWait runs the event loop, which is what lets the textMessageReceived handler add new
        // messages between scans.
        QTest::qWait(10);
    }
}

bool WsClient::waitClosed(int timeoutMs)
{
    // closed is never reset, so this returns true at once for a socket that has already closed.
    return QTest::qWaitFor([this] { return closed; }, timeoutMs);
}
