/*
 * Registers the settings route. Its handler checks the group name, reads that group's rows ordered
 * by sort_order and then key, and swaps the placeholder in each value for a base URL that
 * serviceUrl builds from the request's Host header. Nothing is kept between requests except the
 * two compiled patterns.
 */
#include "SettingsRoutes.h"

#include "Database.h"
#include "Router.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace {

QString serviceUrl(const HttpRequest &req)
{
    // Only a plain host[:port] is reflected; anything else falls back to the socket's view.
    static const QRegularExpression hostRe(QStringLiteral("^[A-Za-z0-9.\\-]+(:[0-9]{1,5})?$|^\\[[0-9A-Fa-f:.]+\\](:[0-9]{1,5})?$"));
    const QString host = QString::fromLatin1(req.header("host"));
    if (hostRe.match(host).hasMatch())
        return QStringLiteral("http://") + host;
    return QStringLiteral("http://127.0.0.1");
}

} // namespace

void SettingsRoutes::registerRoutes(Router &router)
{
    router.add("GET", QStringLiteral("/api/settings/group/{name}"), [this](HttpRequest &req) {
        // A malformed name gets a 404. A well-formed name that has no rows gets 200 with an empty
        // array.
        static const QRegularExpression nameRe(QStringLiteral("^[a-z0-9_.\\-]{1,64}$"));
        const QString name = req.arg(QStringLiteral("name"));
        if (!nameRe.match(name).hasMatch())
            throw HttpError(404, QStringLiteral("Unknown settings group."));
        QSqlQuery q = m_db.exec(QStringLiteral("SELECT key, value FROM settings WHERE group_name = ? "
                                               "ORDER BY sort_order, key"),
                                {name});
        // The base is worked out once per request, not once per row.
        const QString base = serviceUrl(req);
        QJsonArray items;
        while (q.next()) {
            QString value = q.value(1).toString();
            // replace() swaps every occurrence in the value, not only the first.
            value.replace(QStringLiteral("${SERVICE_URL}"), base);
            items.append(QJsonObject{{QStringLiteral("key"), q.value(0).toString()},
                                     {QStringLiteral("value"), value}});
        }
        // An unknown group is an empty group: the client then keeps its defaults.
        return HttpResponse::json(200, items);
    });
}
