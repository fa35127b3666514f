#pragma once

#include <QString>

namespace zuno {

// The host's proof of an earlier approval. A silent "connect-request" skips the
// user's approval, so the host only honours one that carries the token it gave
// the viewer with its last approving "connect-decision".
class SignalingResumeToken {
public:
    // 128 bits from the system's secure random source, as 32 lower-case hex digits.
    static QString generate();
    // Constant-time comparison; an empty expected token never matches.
    static bool matches(const QString &expected, const QString &presented);
};

} // namespace zuno
