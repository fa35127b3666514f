/*
 * Rewrites log lines with two regular expressions and chains a Qt message handler in front of the
 * handler that was installed before it.
 */
#include "LogRedactor.h"

#include <QRegularExpression>

namespace zuno::platform {

namespace {
QtMessageHandler g_previous = nullptr;

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString safe = LogRedactor::redact(message);
    if (g_previous)
        g_previous(type, context, safe);
}
} // namespace

QString LogRedactor::redact(const QString &line)
{
    // Static, so each pattern is compiled once and then reused for every line.
    static const QRegularExpression bearer(QStringLiteral("(Bearer\\s+)[A-Za-z0-9._~+/=-]+"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression jsonSecret(
        QStringLiteral("(\"(?:password|token|accessToken|access_token|credential|resumeToken|cardNumber|cvv|cvc)\"\\s*:\\s*)\"(?:[^\"\\\\]|\\\\.)*\""),
        QRegularExpression::CaseInsensitiveOption);
    QString out = line;
    // The `\1` group keeps the prefix, so "Authorization: Bearer abc.def" becomes "Authorization:
    // Bearer ***".
    out.replace(bearer, QStringLiteral("\\1***"));
    // Only string values are masked; an escaped quote inside the value is matched as part of it.
    // For example, "token": "a\"b" becomes "token": "***", while a numeric value is left
    // unchanged.
    out.replace(jsonSecret, QStringLiteral("\\1\"***\""));
    return out;
}

void LogRedactor::install()
{
    g_previous = qInstallMessageHandler(handler);
}

} // namespace zuno::platform
