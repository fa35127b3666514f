#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace zuno {

// Answer of POST /api/remote/sessions: the new session with its code and password.
// Other keys are ignored here; the answer's "hostToken" is kept by
// RemoteSignalingService and never travels in this record.
class CreateSessionResult {
public:
    // None (with `error`) unless the body is an object with text "sessionId",
    // "code" and "password".
    static std::optional<CreateSessionResult> fromJson(const QJsonValue &body, QString *error = nullptr);

    const QString &sessionId() const { return m_sessionId; }
    const QString &code() const { return m_code; }
    const QString &password() const { return m_password; }

private:
    CreateSessionResult(QString sessionId, QString code, QString password);

    QString m_sessionId;
    QString m_code;
    QString m_password;
};

} // namespace zuno
