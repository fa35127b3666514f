#pragma once

#include "ServiceConfig.h"

#include <QHash>
#include <QString>

// Counts failed session validations per code and per client address and locks
// either for a while once it has failed too often. Each further lock of the same
// code or address lasts twice as long (up to ValidationLimits::maxLockMs). Kept in
// memory: a restart forgets it, which only ever shortens a lock.
class ValidationLimiter
{
public:
    explicit ValidationLimiter(const ValidationLimits &limits) : m_limits(limits) {}

    enum class Verdict { Allowed, CodeLocked, AddressLocked };
    Verdict check(const QString &code, const QString &address, qint64 nowMs);
    void recordFailure(const QString &code, const QString &address, qint64 nowMs);
    // A right pair clears the code's count; the address count stays, so an
    // attacker cannot reset it with a session of their own.
    void recordSuccess(const QString &code);

private:
    struct Counter
    {
        int failures = 0;
        qint64 windowStart = 0;
        qint64 lockedUntil = 0;
        int locks = 0;
        qint64 lastSeen = 0;
    };
    qint64 lockLength(qint64 base, int previousLocks) const;
    void prune(qint64 nowMs);

    ValidationLimits m_limits;
    QHash<QString, Counter> m_codes;
    QHash<QString, Counter> m_addresses;
};
