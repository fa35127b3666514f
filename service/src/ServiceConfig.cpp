/*
 * Fills a ServiceConfig from command-line arguments and an optional JSON configuration file. parse
 * walks the arguments once: simple values are stored at once, while the grace period and STUN/TURN
 * URLs are collected. At the end it requires a database path, loads the file, and lays the
 * collected command-line values over what the file set. Listen addresses and ICE URLs are checked
 * by two helpers here. Numeric file settings are clamped into fixed ranges instead of rejected.
 */
#include "ServiceConfig.h"

#include "JsonBody.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Splits at the last colon so a bracketed IPv6 host works: "[::1]:8080" gives host ::1 and port
// 8080. ":8080", text without a colon, and an empty or non-numeric port all fail; port 0 is
// accepted.
bool parseListen(const QString &text, QHostAddress *address, quint16 *port)
{
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return false;
    QString host = text.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    if (host == QLatin1String("localhost"))
        host = QStringLiteral("127.0.0.1");
    bool ok = false;
    const uint p = text.mid(colon + 1).toUInt(&ok);
    if (!ok || p > 65535)
        return false;
    QHostAddress a;
    // On any failure the output address and port are left untouched.
    if (!a.setAddress(host))
        return false;
    *address = a;
    *port = static_cast<quint16>(p);
    return true;
}

// A URL passes with one of the four scheme prefixes and at least one character after it: "stun:"
// alone fails, "stun:host" passes. Nothing else is checked.
bool validIceUrl(const QString &url)
{
    static const QStringList schemes = {QStringLiteral("stun:"), QStringLiteral("stuns:"),
                                        QStringLiteral("turn:"), QStringLiteral("turns:")};
    for (const QString &s : schemes)
        if (url.startsWith(s) && url.size() > s.size())
            return true;
    return false;
}

} // namespace

QString ServiceConfig::usage()
{
    return QStringLiteral(
        "Usage: zuno-service --listen HOST:PORT --db FILE [options]\n"
        "\n"
        "Development service of Zuno Desktop: REST API, signaling web socket, SQLite storage.\n"
        "\n"
        "Options:\n"
        "  --listen HOST:PORT    address to listen on (default 127.0.0.1:8787; port 0 picks a free one)\n"
        "  --db FILE             SQLite database file (created and migrated when needed)\n"
        "  --peer-grace-ms N     wait N ms before telling a side that the other one left (default 5000)\n"
        "  --seed FILE           seed JSON loaded into a new database (default: the bundled seed)\n"
        "  --config FILE         JSON configuration: ICE servers, TURN secret, validation limits\n"
        "  --stun URL            add a STUN server to the ICE configuration (repeatable)\n"
        "  --turn URL            add a TURN server; it gets time-limited credentials (repeatable)\n"
        "  --help                show this text\n");
}

bool ServiceConfig::parse(const QStringList &arguments, QString *error, bool *helpRequested)
{
    *helpRequested = false;
    QString configPath;
    QStringList stun, turnUrls;
    bool graceGiven = false;
    qint64 grace = 0;
    // Index 0 is the program name and is skipped.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        // Takes the following argument as this option's value by advancing i, so the loop resumes
        // after it. At the end of the list it sets an error naming the option instead.
        auto next = [&](QString *out) {
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("%1 needs a value").arg(a);
                return false;
            }
            *out = arguments.at(++i);
            return true;
        };
        QString v;
        // Help returns at once, before the --db check and without reading later arguments.
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            *helpRequested = true;
            return true;
        } else if (a == QLatin1String("--listen")) {
            if (!next(&v))
                return false;
            if (!parseListen(v, &listenAddress, &listenPort)) {
                *error = QStringLiteral("--listen expects HOST:PORT, got \"%1\"").arg(v);
                return false;
            }
        } else if (a == QLatin1String("--db")) {
            // Repeating --listen, --db, --seed or --config keeps the last value, while --stun and
            // --turn accumulate.
            if (!next(&databasePath))
                return false;
        } else if (a == QLatin1String("--seed")) {
            if (!next(&seedPath))
                return false;
        } else if (a == QLatin1String("--config")) {
            if (!next(&configPath))
                return false;
        } else if (a == QLatin1String("--peer-grace-ms")) {
            if (!next(&v))
                return false;
            bool ok = false;
            // "-5", "abc" and "4000000" fail; "0" is allowed.
            grace = v.toLongLong(&ok);
            if (!ok || grace < 0 || grace > 3'600'000) {
                *error = QStringLiteral("--peer-grace-ms expects 0..3600000");
                return false;
            }
            graceGiven = true;
        } else if (a == QLatin1String("--stun") || a == QLatin1String("--turn")) {
            if (!next(&v))
                return false;
            if (!validIceUrl(v)) {
                *error = QStringLiteral("%1 expects a stun:/turn: URL").arg(a);
                return false;
            }
            (a == QLatin1String("--stun") ? stun : turnUrls).append(v);
        } else {
            *error = QStringLiteral("unknown argument \"%1\"").arg(a);
            return false;
        }
    }
    if (databasePath.isEmpty()) {
        *error = QStringLiteral("--db FILE is required");
        return false;
    }
    // The file is read only after every argument, so argument errors are reported before any file
    // error.
    if (!configPath.isEmpty() && !loadConfigFile(configPath, error))
        return false;
    // Command-line values win over the file.
    if (graceGiven)
        peerGraceMs = grace;
    // Command-line servers are appended after those from the file, STUN before TURN, each as
    // {"urls": url}.
    for (const QString &u : std::as_const(stun))
        iceServers.append(QJsonObject{{QStringLiteral("urls"), u}});
    for (const QString &u : std::as_const(turnUrls))
        iceServers.append(QJsonObject{{QStringLiteral("urls"), u}});
    return true;
}

bool ServiceConfig::loadConfigFile(const QString &path, QString *error)
{
    const std::optional<QJsonObject> file = readJsonObjectFile(path, QStringLiteral("config file"), error);
    if (!file)
        return false;
    const QJsonObject &root = *file;

    // A missing "iceServers" is fine; any other value that is not a list is an error.
    const QJsonValue ice = root.value(QStringLiteral("iceServers"));
    if (!ice.isUndefined()) {
        if (!ice.isArray()) {
            *error = QStringLiteral("config: \"iceServers\" must be a list");
            return false;
        }
        for (const QJsonValue &entry : ice.toArray()) {
            // A non-object entry reads as an empty object, so urls is undefined, the list stays
            // empty and the check below fails.
            const QJsonValue urls = entry.toObject().value(QStringLiteral("urls"));
            QStringList list;
            // Non-string list items become empty text, which validIceUrl rejects; an empty list is
            // rejected too.
            if (urls.isString())
                list << urls.toString();
            else
                for (const QJsonValue &u : urls.toArray())
                    list << u.toString();
            bool ok = !list.isEmpty();
            for (const QString &u : std::as_const(list))
                ok = ok && validIceUrl(u);
            if (!entry.isObject() || !ok) {
                *error = QStringLiteral("config: every ICE server needs \"urls\" with stun:/turn: URLs");
                return false;
            }
            // Only the urls are taken: TURN credentials are always derived, never configured.
            iceServers.append(QJsonObject{{QStringLiteral("urls"), urls}});
        }
    }

    // A missing or non-object "turn" reads as empty, leaving every TURN default in place.
    const QJsonObject turnObj = root.value(QStringLiteral("turn")).toObject();
    if (turnObj.contains(QStringLiteral("secret")))
        turn.secret = turnObj.value(QStringLiteral("secret")).toString();
    // toInteger yields 0 for a non-number or a non-whole number, which is then clamped. For
    // example, 30 or "abc" become 60, and ten days become seven days (604800 s).
    if (turnObj.contains(QStringLiteral("ttlSeconds")))
        turn.ttlSeconds = qBound<qint64>(60LL, turnObj.value(QStringLiteral("ttlSeconds")).toInteger(), qint64(7 * 86400));
    // A non-string userName keeps the current name.
    if (turnObj.contains(QStringLiteral("userName")))
        turn.userName = turnObj.value(QStringLiteral("userName")).toString(turn.userName);

    const QJsonObject lim = root.value(QStringLiteral("validationLimits")).toObject();
    // Applies a value only when it is a JSON number, clamps it into [min, max] and casts it to the
    // field's type. A non-whole number like 2.5 reads as 0 and is clamped, so codeMaxFailures
    // becomes 1.
    auto readInt = [&](const char *key, auto *target, qint64 min, qint64 max) {
        const QJsonValue v = lim.value(QLatin1String(key));
        if (v.isDouble())
            *target = static_cast<std::remove_pointer_t<decltype(target)>>(qBound(min, v.toInteger(), max));
    };
    readInt("codeMaxFailures", &limits.codeMaxFailures, 1, 1000);
    readInt("codeLockMs", &limits.codeLockMs, 0, 86'400'000);
    readInt("addressMaxFailures", &limits.addressMaxFailures, 1, 100000);
    readInt("addressWindowMs", &limits.addressWindowMs, 1000, 86'400'000);
    readInt("addressLockMs", &limits.addressLockMs, 0, 86'400'000);
    readInt("maxLockMs", &limits.maxLockMs, 0, 86'400'000);

    // Both are clamped the same way; a peerGraceMs set here is still overridden by
    // --peer-grace-ms.
    if (root.value(QStringLiteral("peerGraceMs")).isDouble())
        peerGraceMs = qBound<qint64>(qint64(0), root.value(QStringLiteral("peerGraceMs")).toInteger(), qint64(3600000));
    if (root.value(QStringLiteral("sessionIdleMs")).isDouble())
        sessionIdleMs = qBound<qint64>(qint64(1000), root.value(QStringLiteral("sessionIdleMs")).toInteger(), 7 * 86'400'000LL);
    return true;
}
