/*
 * Test doubles and fixtures shared by the app tests: an in-memory secure store that answers
 * through the event loop, the development service started as a child process on a fresh database,
 * an app context on a temporary preferences file, and a small loopback HTTP server that records
 * requests. The store never calls back inside the same call, so tests must spin the event loop
 * before checking a result. TestApp shares its store with the context it builds, so a test can
 * change the store's availability and see the app react. ServiceProcess reports ready() only once
 * its port accepts connections.
 */
#pragma once

// Shared helpers of the app tests: an in-memory secure store (for tests that do
// not exercise the keychain), a window instance on a temporary preferences file,
// and the real development service on a free loopback port.

#include "Core/AppContext.h"
#include "platform/PreferencesStore.h"
#include "platform/SecureStore.h"

#include <QDir>
#include <QHash>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include <signal.h>
#include <sys/prctl.h>

namespace zuno::test {

// With `available` false, reads answer Unavailable and writes and removes change nothing, yet each
// write still increments `writes`.
class MemorySecureStore : public platform::SecureStore {
public:
    QHash<QString, QString> values;
    bool available = true;
    // Counted before the availability check, so refused writes count too; removals are never
    // counted.
    int writes = 0;

    void read(const QString &key, ReadCallback done) override
    {
        ReadResult r;
        if (!available)
            r = {Status::Unavailable, {}, QStringLiteral("no service")};
        else if (values.contains(key))
            r = {Status::Ok, values.value(key), {}};
        else
            r = {Status::NotFound, {}, {}};
        // The result is captured by value and delivered on a zero-delay timer, so `done` runs only
        // after read returns and the event loop turns.
        QTimer::singleShot(0, [r, done]() { done(r); });
    }
    void write(const QString &key, const QString &value, WriteCallback done) override
    {
        ++writes;
        if (available)
            values.insert(key, value);
        const Status s = available ? Status::Ok : Status::Unavailable;
        QTimer::singleShot(0, [s, done]() { done(s, {}); });
    }
    void remove(const QString &key, WriteCallback done) override
    {
        if (available)
            values.remove(key);
        const Status s = available ? Status::Ok : Status::Unavailable;
        QTimer::singleShot(0, [s, done]() { done(s, {}); });
    }
};

// Port 0 lets the system choose a free port; the probe closes when it goes out of scope, so the
// service can bind the returned number.
inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The development service as a child process, on a fresh database.
class ServiceProcess {
public:
    // Without ZUNO_SERVICE_BIN the constructor returns at once, leaving the port 0 and ready()
    // false; tests use ready() to decide whether the service is there.
    explicit ServiceProcess(const QStringList &extraArgs = {})
    {
        const QString bin = qEnvironmentVariable("ZUNO_SERVICE_BIN");
        if (bin.isEmpty())
            return;
        m_port = freePort();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A crashed test must not leave the service behind (holding the test's pipes).
        m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // The database lives in this object's temporary directory, so every instance starts from
        // an empty database.
        m_process.start(bin, QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                                         QStringLiteral("--db"), dbPath()} + extraArgs);
        m_process.waitForStarted();
        // Polls until the port accepts a connection: 100 tries of up to 100 ms each plus 50 ms of
        // waiting, about 15 s at most, after which ready() stays false.
        for (int i = 0; i < 100; ++i) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, m_port);
            if (s.waitForConnected(100)) {
                m_ready = true;
                return;
            }
            QTest::qWait(50);
        }
    }
    // Asks the service to stop and kills it if it is still running after 3 s.
    ~ServiceProcess()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
    }
    bool ready() const { return m_ready; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString dbPath() const { return m_dir.filePath(QStringLiteral("service.sqlite")); }

private:
    // Declared first, so it exists before the constructor body builds dbPath() and is destroyed
    // last, after the process.
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    bool m_ready = false;
};

// A window instance without a window, on a temporary preferences file.
struct TestApp {
    QTemporaryDir dir;
    // The same store is handed to the context, so whatever the test sets here is what the app
    // reads and writes.
    std::shared_ptr<MemorySecureStore> secure = std::make_shared<MemorySecureStore>();
    std::unique_ptr<AppContext> context;

    // Preferences are opened before the base URL is written; an empty `baseUrl` leaves the key
    // unset, so the app uses its own default.
    explicit TestApp(const QString &baseUrl = {})
    {
        AppEnvironment env;
        env.preferencesPath = prefsPath();
        env.secureStore = secure;
        context = std::make_unique<AppContext>(env);
        context->preferences().open();
        if (!baseUrl.isEmpty())
            context->preferences().setString(QStringLiteral("zuno_api_base_url"), baseUrl);
    }
    QString prefsPath() const { return dir.filePath(QStringLiteral("prefs.ini")); }
};

} // namespace zuno::test

#include <QTcpSocket>

namespace zuno::test {

// A minimal HTTP/1.1 server on loopback that records requests and answers with
// whatever the test sets. Enough to observe what the client really sends.
class StubHttpServer : public QTcpServer {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        // Names are lower-cased during parsing, so lookups must use lower case, such as
        // "content-length".
        QHash<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;
    };
    struct Answer {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body = "{}";
    };
    QList<Request> requests;
    // By default every request gets 200 with the JSON body "{}".
    std::function<Answer(const Request &)> handler = [](const Request &) { return Answer{}; };

    // Listens on a system-chosen loopback port from construction on; baseUrl() reads that port
    // back.
    StubHttpServer() { listen(QHostAddress::LocalHost, 0); }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }

protected:
    // Each connection keeps its own buffer. Only the first request on the connection is answered,
    // because the reply closes it, and the socket deletes itself once it is disconnected.
    void incomingConnection(qintptr fd) override
    {
        auto *sock = new QTcpSocket(this);
        sock->setSocketDescriptor(fd);
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(sock, &QTcpSocket::readyRead, sock, [this, sock, buffer]() {
            buffer->append(sock->readAll());
            // Nothing is parsed until the blank line ending the headers has arrived; partial data
            // just stays in the buffer.
            const int headerEnd = buffer->indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            Request req;
            const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            req.method = first.value(0);
            req.path = first.value(1);
            // Without a Content-Length header the body is taken as empty.
            int length = 0;
            for (int i = 1; i < lines.size(); ++i) {
                const int colon = lines[i].indexOf(':');
                if (colon < 0)
                    continue;
                const QByteArray name = lines[i].left(colon).trimmed().toLower();
                const QByteArray value = lines[i].mid(colon + 1).trimmed();
                req.headers.insert(name, value);
                if (name == "content-length")
                    length = value.toInt();
            }
            // Waits for the whole body. For example, with the headers ending at offset 100 and
            // Content-Length 20, 124 bytes must be buffered.
            if (buffer->size() < headerEnd + 4 + length)
                return;
            req.body = buffer->mid(headerEnd + 4, length);
            requests.append(req);
            const Answer a = handler(req);
            // The reason phrase is always "X"; the client only reads the status number, the
            // content type and the body.
            QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + " X\r\nContent-Type: " + a.contentType
                             + "\r\nContent-Length: " + QByteArray::number(a.body.size())
                             + "\r\nConnection: close\r\n\r\n" + a.body;
            sock->write(out);
            sock->disconnectFromHost();
        });
        QObject::connect(sock, &QTcpSocket::disconnected, sock, &QObject::deleteLater);
    }
};

} // namespace zuno::test
