/*
 * Parses the answer of a credential refresh: the body must be a JSON object with string fields
 * "code" and "password", otherwise no value is returned and `error` holds the reason.
 */
#include "RefreshCredentialsResult.h"

#include "RemoteSessionResultFields.h"

namespace zuno {

RefreshCredentialsResult::RefreshCredentialsResult(QString code, QString password)
    : m_code(std::move(code)), m_password(std::move(password))
{
}

std::optional<RefreshCredentialsResult> RefreshCredentialsResult::fromJson(const QJsonValue &body, QString *error)
{
    using F = RemoteSessionResultFields;
    const auto o = F::object(body, error);
    if (!o)
        return std::nullopt;
    const auto code = F::requiredText(*o, QStringLiteral("code"), error);
    // The password is looked up only when the code was found, so `error` keeps the first problem
    // instead of being overwritten by the second lookup.
    const auto password = code ? F::requiredText(*o, QStringLiteral("password"), error) : std::nullopt;
    if (!password)
        return std::nullopt;
    return RefreshCredentialsResult(*code, *password);
}

} // namespace zuno
