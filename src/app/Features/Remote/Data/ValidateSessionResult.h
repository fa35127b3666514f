#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace zuno {

// Answer of POST /api/remote/sessions/validate. "sessionId" is required as a
// text even when "valid" is false.
class ValidateSessionResult {
public:
    static std::optional<ValidateSessionResult> fromJson(const QJsonValue &body, QString *error = nullptr);

    const QString &sessionId() const { return m_sessionId; }
    bool valid() const { return m_valid; }

private:
    ValidateSessionResult(QString sessionId, bool valid);

    QString m_sessionId;
    bool m_valid = false;
};

} // namespace zuno
