#pragma once

#include <QHostAddress>
#include <QJsonArray>
#include <QString>
#include <QStringList>

// Limits of failed session validations (see README: "Brute-force limits").
struct ValidationLimits
{
    int codeMaxFailures = 5;          // failures of one code before it is locked
    qint64 codeLockMs = 60'000;       // first lock of a code; doubles with every further lock
    int addressMaxFailures = 20;      // failures from one address within the window
    qint64 addressWindowMs = 600'000;
    qint64 addressLockMs = 300'000;   // first lock of an address; doubles likewise
    qint64 maxLockMs = 3'600'000;     // cap of the growing lock
};

struct TurnSettings
{
    QString secret;                   // empty: use the secret kept in the database
    qint64 ttlSeconds = 86'400;       // lifetime of the credentials handed out
    QString userName = QStringLiteral("zuno");
};

// Everything the service reads from its command line and optional --config file.
struct ServiceConfig
{
    QHostAddress listenAddress = QHostAddress::LocalHost;
    quint16 listenPort = 8787;
    QString databasePath;
    QString seedPath;                 // empty: the seed bundled as a resource
    qint64 peerGraceMs = 5000;
    qint64 sessionIdleMs = 15 * 60'000; // a session whose host never (re)joins ends after this
    QJsonArray iceServers;            // each {"urls": text or list}; TURN ones get credentials
    TurnSettings turn;
    ValidationLimits limits;

    // Parses arguments (argv[0] included). On failure returns false with a message;
    // helpRequested is set for --help (then the caller prints usage()).
    bool parse(const QStringList &arguments, QString *error, bool *helpRequested);
    bool loadConfigFile(const QString &path, QString *error);
    static QString usage();
};
