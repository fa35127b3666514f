#pragma once

#include "ViewerDetachedSession.h"

#include <QString>

#include <optional>

namespace zuno {

// The detached-window argument format. (The window channel joins with the
// detached windows themselves.)
class ViewerWindowBridge {
public:
    static const QString kChannelName;
    static const QString kReturnSessionMethod;

    static QString buildWindowArguments(const ViewerDetachedSession &session);
    static std::optional<ViewerDetachedSession> parseSessionFromArguments(const QString &text);
};

} // namespace zuno
