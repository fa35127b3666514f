/*
 * Registers a route that serves files from the Qt resource bundle. The requested name must be a
 * key of a fixed name-to-MIME-type table, and the value found there becomes the Content-Type.
 */
#include "StaticRoutes.h"

#include "Router.h"

#include <QFile>
#include <QHash>

void StaticRoutes::registerRoutes(Router &router)
{
    router.add("GET", QStringLiteral("/static/{file}"), [](HttpRequest &req) {
        static const QHash<QString, QByteArray> files = {
            {QStringLiteral("ads-banner.png"), QByteArrayLiteral("image/png")},
        };
        const QString name = req.arg(QStringLiteral("file"));
        const auto it = files.constFind(name);
        if (it == files.constEnd())
            throw HttpError(404, QStringLiteral("Not found."));
        QFile f(QStringLiteral(":/zuno-service/static/") + name);
        // A name that is in the table but missing from the resources also yields 404.
        if (!f.open(QIODevice::ReadOnly))
            throw HttpError(404, QStringLiteral("Not found."));
        return HttpResponse::raw(200, it.value(), f.readAll());
    });
}
