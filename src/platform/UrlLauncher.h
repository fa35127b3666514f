#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace zuno::platform {

// Opens addresses with the system's default handler. Only web and mail
// addresses are opened: links come from server content (legal texts, ads), and
// a file:, javascript: or custom-scheme link must not reach the system.
class UrlLauncher {
public:
    using Opener = std::function<bool(const QUrl &)>;

    // The default opener is QDesktopServices::openUrl.
    explicit UrlLauncher(Opener opener = {});

    static bool isAllowed(const QUrl &url);
    // Trims, parses and opens; false when the address is empty, unparsable or not allowed.
    bool open(const QString &address) const;

private:
    Opener m_opener;
};

} // namespace zuno::platform
