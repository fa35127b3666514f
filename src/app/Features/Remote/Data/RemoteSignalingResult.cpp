/*
 * Builds RemoteSignalingError values of each kind and turns them into text: an HTTP error defers
 * to ApiError, an invalid answer is described by its detail.
 */
#include "RemoteSignalingResult.h"

namespace zuno {

RemoteSignalingError RemoteSignalingError::fromHttp(const ApiError &error)
{
    RemoteSignalingError e;
    e.kind = Kind::Http;
    e.http = error;
    return e;
}

RemoteSignalingError RemoteSignalingError::invalidResponse(const QString &detail)
{
    RemoteSignalingError e;
    e.kind = Kind::InvalidResponse;
    e.detail = detail;
    return e;
}

QString RemoteSignalingError::messageOr(const QString &fallback) const
{
    // An invalid answer carries no service message, so it always yields the fallback.
    return http ? http->messageOr(fallback) : fallback;
}

QString RemoteSignalingError::toString() const
{
    if (http)
        return http->toString();
    return QStringLiteral("Invalid response: ") + detail;
}

} // namespace zuno
