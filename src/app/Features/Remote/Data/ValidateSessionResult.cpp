/*
 * Builds the validate answer only when the body is an object and both required fields pass the
 * shared field checks.
 */
#include "ValidateSessionResult.h"

#include "RemoteSessionResultFields.h"

namespace zuno {

ValidateSessionResult::ValidateSessionResult(QString sessionId, bool valid)
    : m_sessionId(std::move(sessionId)), m_valid(valid)
{
}

std::optional<ValidateSessionResult> ValidateSessionResult::fromJson(const QJsonValue &body, QString *error)
{
    using F = RemoteSessionResultFields;
    const auto o = F::object(body, error);
    if (!o)
        return std::nullopt;
    const auto sessionId = F::requiredText(*o, QStringLiteral("sessionId"), error);
    // "valid" is looked at only once "sessionId" passed, so a bad session id is the failure that
    // gets reported.
    const auto valid = sessionId ? F::requiredBool(*o, QStringLiteral("valid"), error) : std::nullopt;
    if (!valid)
        return std::nullopt;
    return ValidateSessionResult(*sessionId, *valid);
}

} // namespace zuno
