/*
 * Builds a CreateSessionResult from the service's JSON answer, which must hold three text fields.
 */
#include "CreateSessionResult.h"

#include "RemoteSessionResultFields.h"

namespace zuno {

CreateSessionResult::CreateSessionResult(QString sessionId, QString code, QString password)
    : m_sessionId(std::move(sessionId)), m_code(std::move(code)), m_password(std::move(password))
{
}

std::optional<CreateSessionResult> CreateSessionResult::fromJson(const QJsonValue &body, QString *error)
{
    using F = RemoteSessionResultFields;
    const auto o = F::object(body, error);
    if (!o)
        return std::nullopt;
    // Each field is looked up only when the one before it was found, so the lookups stop at the
    // first missing field. The record is made only when all three are present.
    const auto sessionId = F::requiredText(*o, QStringLiteral("sessionId"), error);
    const auto code = sessionId ? F::requiredText(*o, QStringLiteral("code"), error) : std::nullopt;
    const auto password = code ? F::requiredText(*o, QStringLiteral("password"), error) : std::nullopt;
    if (!password)
        return std::nullopt;
    return CreateSessionResult(*sessionId, *code, *password);
}

} // namespace zuno
