#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace zuno {

// Answer of POST /api/remote/sessions/{id}/refresh: the session's new code and
// password (the identifier stays and is not part of the answer).
class RefreshCredentialsResult {
public:
    static std::optional<RefreshCredentialsResult> fromJson(const QJsonValue &body, QString *error = nullptr);

    const QString &code() const { return m_code; }
    const QString &password() const { return m_password; }

private:
    RefreshCredentialsResult(QString code, QString password);

    QString m_code;
    QString m_password;
};

} // namespace zuno
