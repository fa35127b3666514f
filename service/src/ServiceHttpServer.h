#pragma once

#include "Router.h"

#include <QAbstractHttpServer>

// HTTP front of the service: routes requests through a Router, turns HttpError
// into JSON 4xx answers, answers unknown paths with a JSON 404 and writes one
// log line per request (method, route, status, time) - never bodies or headers.
//
// Web-socket upgrades for "/ws/remote/<id>" are accepted here without an answer
// so that Qt hands the socket over through newWebSocketConnection().
class ServiceHttpServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    explicit ServiceHttpServer(QObject *parent = nullptr);

    Router &router() { return m_router; }
    // Largest request body accepted by any route; larger ones get 413 before routing.
    void setMaxBodyBytes(qsizetype bytes) { m_maxBodyBytes = bytes; }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void respond(const QHttpServerRequest &request, QTcpSocket *socket, const HttpResponse &response,
                 const QString &logPath, qint64 startedNs);

    Router m_router;
    qsizetype m_maxBodyBytes = 1024 * 1024;
};
