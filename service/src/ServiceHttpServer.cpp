/*
 * HTTP front of the service. A web-socket upgrade is answered only by returning true or false; any
 * other request is routed through the Router and answered with JSON. Routing decides 404 or 405
 * first, then the body-size limit applies, then the handler runs. An HttpError keeps its own
 * status, and other standard exceptions become 500. Every answer goes through respond, which adds
 * fixed headers and writes one timed log line from a clock shared by all requests.
 */
#include "ServiceHttpServer.h"

#include "LogCategories.h"

#include <QElapsedTimer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>

#include <exception>

namespace {

// Maps Qt's method enum to the text that Router patterns are registered with; any other method
// falls to "UNKNOWN".
QByteArray methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    case QHttpServerRequest::Method::Connect: return "CONNECT";
    case QHttpServerRequest::Method::Trace: return "TRACE";
    default: return "UNKNOWN";
    }
}

// Unrouted paths are logged in encoded form and cut short, so that a request
// cannot write control characters or megabytes into the log.
QString safeLogPath(const QUrl &url)
{
    // The fully encoded form turns control characters into %XX escapes, so one request stays one
    // log line.
    QByteArray p = url.path(QUrl::FullyEncoded).toLatin1();
    if (p.size() > 120)
        p = p.left(120) + "...";
    return QString::fromLatin1(p);
}

bool isWebSocketUpgrade(const QHttpServerRequest &request)
{
    return request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
}

QElapsedTimer &requestClock()
{
    static QElapsedTimer timer = [] { QElapsedTimer t; t.start(); return t; }();
    return timer;
}

} // namespace

ServiceHttpServer::ServiceHttpServer(QObject *parent)
    : QAbstractHttpServer(parent)
{
    // Starts the shared clock before the first request. Request durations are differences of its
    // nanosecond readings.
    requestClock();
}

bool ServiceHttpServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const qint64 started = requestClock().nsecsElapsed();
    const QString path = request.url().path();

    // Upgrades are decided before routing, so a web-socket request never reaches a route handler.
    if (isWebSocketUpgrade(request)) {
        // Accept the upgrade for the signaling path only; the hub checks session and role.
        if (path.startsWith(QStringLiteral("/ws/remote/"))) {
            qCInfo(lcHttp).noquote() << "[Http] GET /ws/remote/{sessionId} -> upgrade";
            return true;
        }
        // Not handled: Qt then answers through missingHandler and does not upgrade.
        return false;
    }

    const QByteArray method = methodName(request.method());
    Router::Match match = m_router.match(method, path);
    // An unmatched path is logged in encoded, shortened form. Matched routes log their pattern
    // instead, so ids in the path stay out of the log.
    if (match.kind == Router::Match::None) {
        respond(request, socket, HttpResponse::error(404, QStringLiteral("Not found.")),
                safeLogPath(request.url()), started);
        return true;
    }
    if (match.kind == Router::Match::WrongMethod) {
        respond(request, socket, HttpResponse::error(405, QStringLiteral("Method not allowed.")),
                match.pattern, started);
        return true;
    }

    HttpResponse response;
    const QByteArray body = request.body();
    // The size check comes after routing, so unknown paths and wrong methods get 404 or 405
    // whatever the body size. The limit is compared with the body already read.
    if (body.size() > m_maxBodyBytes) {
        response = HttpResponse::error(413, QStringLiteral("Request body is too large."));
    } else {
        HttpRequest req;
        req.method = method;
        req.path = path;
        req.query = request.query();
        req.body = body;
        req.remoteAddress = request.remoteAddress();
        req.headers = request.headers();
        // Placeholder values from the pattern, e.g. an "id" entry holding the session id for the
        // refresh route.
        req.pathArgs = std::move(match.args);
        try {
            response = (*match.handler)(req);
        } catch (const HttpError &e) {
            response = HttpResponse::error(e.status(), e.message());
        } catch (const std::exception &e) {
            qCWarning(lcHttp).noquote() << "[Http] internal error in" << match.pattern << ":" << e.what();
            response = HttpResponse::error(500, QStringLiteral("Internal error."));
        }
    }
    respond(request, socket, response, match.pattern, started);
    return true;
}

void ServiceHttpServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // No start time is known here, so the current reading is used and the logged duration is close
    // to zero.
    respond(request, socket, HttpResponse::error(404, QStringLiteral("Not found.")),
            safeLogPath(request.url()), requestClock().nsecsElapsed());
}

void ServiceHttpServer::respond(const QHttpServerRequest &request, QTcpSocket *socket,
                                const HttpResponse &response, const QString &logPath, qint64 startedNs)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    // no-store and nosniff go on every answer, errors included; the integer status is cast
    // straight to Qt's status enum.
    responder.write(response.body,
                    {{"Content-Type", response.contentType},
                     {"Cache-Control", "no-store"},
                     {"X-Content-Type-Options", "nosniff"}},
                    static_cast<QHttpServerResponder::StatusCode>(response.status));
    // Nanoseconds to milliseconds: 1500000 ns logs as "1.50 ms".
    const double ms = double(requestClock().nsecsElapsed() - startedNs) / 1e6;
    qCInfo(lcHttp).noquote() << QStringLiteral("[Http] %1 %2 -> %3 (%4 ms)")
                                    .arg(QString::fromLatin1(methodName(request.method())), logPath)
                                    .arg(response.status)
                                    .arg(ms, 0, 'f', 2);
}
