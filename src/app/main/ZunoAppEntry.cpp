/*
 * Builds the window's context, starts its bootstrap, and returns it at once while the asynchronous
 * start-up steps continue.
 */
#include "ZunoAppEntry.h"

#include "MainEntry.h"

namespace zuno {

std::unique_ptr<AppContext> startApp(AppEnvironment environment, QObject *parent)
{
    auto context = std::make_unique<AppContext>(std::move(environment), parent);
    MainEntry::bootstrap(*context);
    return context;
}

} // namespace zuno
