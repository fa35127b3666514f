/*
 * Rate-limits validation attempts with two in-memory maps of counters, one keyed by code and one
 * by client address. check() only reads locks, recordFailure() counts failures and sets locks, and
 * recordSuccess() clears a code's count. Callers supply the current time in milliseconds.
 */
#include "ValidationLimiter.h"

// With base 60000, previousLocks 2 and maxLockMs 600000, the doublings give 120000 and then
// 240000, so 240000 is returned. The loop stops once the maximum is reached, so a large lock count
// cannot overflow.
qint64 ValidationLimiter::lockLength(qint64 base, int previousLocks) const
{
    qint64 ms = base;
    for (int i = 0; i < previousLocks && ms < m_limits.maxLockMs; ++i)
        ms *= 2;
    return qMin(ms, m_limits.maxLockMs);
}

ValidationLimiter::Verdict ValidationLimiter::check(const QString &code, const QString &address, qint64 nowMs)
{
    prune(nowMs);
    const auto a = m_addresses.constFind(address);
    // The address is checked first, so AddressLocked wins when both are locked.
    if (a != m_addresses.constEnd() && a->lockedUntil > nowMs)
        return Verdict::AddressLocked;
    const auto c = m_codes.constFind(code);
    if (c != m_codes.constEnd() && c->lockedUntil > nowMs)
        return Verdict::CodeLocked;
    return Verdict::Allowed;
}

void ValidationLimiter::recordFailure(const QString &code, const QString &address, qint64 nowMs)
{
    Counter &c = m_codes[code];
    c.lastSeen = nowMs;
    // Code failures have no time window. They add up until a lock or a success resets them.
    if (++c.failures >= m_limits.codeMaxFailures) {
        c.lockedUntil = nowMs + lockLength(m_limits.codeLockMs, c.locks);
        ++c.locks;
        c.failures = 0;
    }

    Counter &a = m_addresses[address];
    a.lastSeen = nowMs;
    // Address failures count only within a window that begins with the first failure after the
    // previous window lapsed.
    if (nowMs - a.windowStart > m_limits.addressWindowMs) {
        a.windowStart = nowMs;
        a.failures = 0;
    }
    if (++a.failures >= m_limits.addressMaxFailures) {
        a.lockedUntil = nowMs + lockLength(m_limits.addressLockMs, a.locks);
        ++a.locks;
        a.failures = 0;
        a.windowStart = nowMs;
    }
}

void ValidationLimiter::recordSuccess(const QString &code)
{
    auto it = m_codes.find(code);
    if (it != m_codes.end())
        it->failures = 0;
}

void ValidationLimiter::prune(qint64 nowMs)
{
    // Forget counters that have been quiet for twice the longest lock, so the maps
    // stay small; the lock history (and its doubling) goes with them.
    if (m_codes.size() + m_addresses.size() < 4096)
        return;
    // Pruning starts only once both maps hold 4096 counters in total.
    const qint64 quiet = 2 * qMax(m_limits.maxLockMs, m_limits.addressWindowMs);
    for (auto *map : {&m_codes, &m_addresses}) {
        for (auto it = map->begin(); it != map->end();) {
            if (it->lockedUntil <= nowMs && nowMs - it->lastSeen > quiet)
                it = map->erase(it);
            else
                ++it;
        }
    }
}
