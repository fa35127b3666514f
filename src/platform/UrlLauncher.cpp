#include "UrlLauncher.h"

#include <QDesktopServices>

namespace zuno::platform {

UrlLauncher::UrlLauncher(Opener opener)
    : m_opener(opener ? std::move(opener) : Opener([](const QUrl &u) { return QDesktopServices::openUrl(u); }))
{
}

bool UrlLauncher::isAllowed(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return scheme == QLatin1String("mailto") && !url.path().isEmpty();
}

bool UrlLauncher::open(const QString &address) const
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return false;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!isAllowed(url))
        return false;
    return m_opener(url);
}

} // namespace zuno::platform
