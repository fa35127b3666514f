/*
 * Registers POST /api/diagnostics/client-log. The handler validates a JSON report through JsonBody
 * and inserts it into client_logs together with the raw body and the current time in milliseconds
 * since the epoch. Every validation failure throws HttpError before anything is written; on
 * success the answer is 201 with the new row's id.
 */
#include "DiagnosticsRoutes.h"

#include "Database.h"
#include "JsonBody.h"
#include "LogCategories.h"
#include "Router.h"

#include <QDateTime>

void DiagnosticsRoutes::registerRoutes(Router &router)
{
    router.add("POST", QStringLiteral("/api/diagnostics/client-log"), [this](HttpRequest &req) {
        // The client cuts messages at 8000 and stack traces at 16000 characters (plus "…");
        // the limits leave room for that and for multi-byte text, and no more.
        const JsonBody body(req.body, 256 * 1024);
        const QString source = body.requiredString(QStringLiteral("source"), 64);
        const QString level = body.requiredString(QStringLiteral("level"), 16);
        // The comparison is exact and case-sensitive, so "Error" gets a 400.
        if (level != QLatin1String("error") && level != QLatin1String("warning"))
            throw HttpError(400, QStringLiteral("Field \"level\" must be \"error\" or \"warning\"."));
        const QString message = body.requiredString(QStringLiteral("message"), 8001);
        // Blankness is tested on a trimmed copy, but the message is stored as sent, surrounding
        // whitespace included.
        if (message.trimmed().isEmpty())
            throw HttpError(400, QStringLiteral("Field \"message\" must not be empty."));
        // An absent or null field gives nullopt here, and that is stored as SQL NULL rather than
        // as empty text.
        const std::optional<QString> stack = body.optionalString(QStringLiteral("stackTrace"), 16001);
        const std::optional<QString> context = body.optionalString(QStringLiteral("contextJson"), 64 * 1024);

        // The typed null QVariant binds as SQL NULL in the nullable stack_trace and context_json
        // columns.
        QSqlQuery q = m_db.exec(QStringLiteral("INSERT INTO client_logs (source, level, message, stack_trace, "
                                               "context_json, raw_json, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                                {source, level, message,
                                 stack ? QVariant(*stack) : QVariant(QMetaType::fromType<QString>()),
                                 context ? QVariant(*context) : QVariant(QMetaType::fromType<QString>()),
                                 QString::fromUtf8(body.raw()), QDateTime::currentMSecsSinceEpoch()});
        // This is the AUTOINCREMENT id of the row just inserted, which the client gets back in the
        // answer.
        const qint64 id = q.lastInsertId().toLongLong();
        // The report's text stays in the table: it may carry user data.
        qCInfo(lcService) << "[Diagnostics] stored client report" << id << "level" << level;
        return HttpResponse::json(201, QJsonObject{{QStringLiteral("id"), id}});
    });
}
