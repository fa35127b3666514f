#pragma once

#include "Features/Remote/Presentation/Windows/ViewerDetachedSession.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zuno {

class AppContext;

// Identifies a detached viewer window and the session it shows.
struct ViewerDetachedWindowContext {
    QString windowId;
    ViewerDetachedSession session;
};

// Start-up of one window instance, strictly in order: detached-window detection,
// native window set-up, stored login, API base address, diagnostics, registry,
// root. Any failure is reported and replaced by the start-up error screen.
class MainEntry {
public:
    static const QUrl kRootQml;
    static const QUrl kStartupErrorQml;

    // `done` runs once the first screen has been handed to the view; it never
    // carries an error (failures end on the error screen).
    static void bootstrap(AppContext &context, std::function<void()> done = {});

    static std::optional<ViewerDetachedWindowContext> parseDetachedWindowContext(const QStringList &arguments,
                                                                                 const QString &windowId,
                                                                                 const QString &windowArgument);
    static void initDesktopWindow(AppContext &context, bool isDetachedViewer);
    static void setupDependencies(AppContext &context);
    static void showStartupError(AppContext &context, const QString &message);
};

} // namespace zuno
