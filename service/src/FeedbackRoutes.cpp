/*
 * Registers POST /api/feedback. The handler checks the category against a fixed list, the message
 * length, a rating from 1 to 5, and the platform and app version texts. It then inserts a feedback
 * row with the raw JSON and the time in milliseconds since the epoch, and answers 201 with the new
 * id.
 */
#include "FeedbackRoutes.h"

#include "Database.h"
#include "JsonBody.h"
#include "LogCategories.h"
#include "Router.h"

#include <QDateTime>

void FeedbackRoutes::registerRoutes(Router &router)
{
    router.add("POST", QStringLiteral("/api/feedback"), [this](HttpRequest &req) {
        const JsonBody body(req.body, 16 * 1024);
        static const QStringList categories = {QStringLiteral("Genel"), QStringLiteral("Hata"),
                                               QStringLiteral("Oneri"), QStringLiteral("UI/UX")};
        const QString category = body.requiredString(QStringLiteral("category"), 32);
        // The match is exact and case-sensitive, so "genel" or "UI/ux" gets a 400.
        if (!categories.contains(category))
            throw HttpError(400, QStringLiteral("Field \"category\" must be one of Genel, Hata, Oneri, UI/UX."));
        // The 4000 cap applies before trimming, and the length rule applies after it; for example,
        // "  hi  " trims to 2 characters and is rejected.
        const QString message = body.requiredString(QStringLiteral("message"), 4000).trimmed();
        if (message.size() < 5 || message.size() > 1000)
            throw HttpError(400, QStringLiteral("Field \"message\" must hold 5 to 1000 characters."));
        // A fractional value such as 4.5, a numeric text such as "5", and values like 0 or 6 are
        // all rejected with a 400.
        const qint64 rating = body.requiredInteger(QStringLiteral("rating"), 1, 5);
        const QString platform = body.requiredString(QStringLiteral("platform"), 64);
        const QString appVersion = body.requiredString(QStringLiteral("appVersion"), 64);

        // The trimmed message is stored in its own column, while raw_json keeps the body exactly
        // as sent.
        QSqlQuery q = m_db.exec(QStringLiteral("INSERT INTO feedback (category, message, rating, platform, "
                                               "app_version, raw_json, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                                {category, message, rating, platform, appVersion,
                                 QString::fromUtf8(body.raw()), QDateTime::currentMSecsSinceEpoch()});
        const qint64 id = q.lastInsertId().toLongLong();
        qCInfo(lcService) << "[Feedback] stored feedback" << id << "category" << category << "rating" << rating;
        return HttpResponse::json(201, QJsonObject{{QStringLiteral("id"), id}});
    });
}
