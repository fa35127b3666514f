#pragma once

#include <QString>

namespace zuno::platform {

// Masks secrets that could slip into a log line: bearer tokens and the values of
// JSON fields that carry passwords, tokens or credentials.
class LogRedactor {
public:
    static QString redact(const QString &line);
    // Installs a process-wide Qt message handler that redacts every line before
    // passing it to the previous handler.
    static void install();
};

} // namespace zuno::platform
