#pragma once

#include "Core/AppContext.h"

#include <memory>

namespace zuno {

// Entry point of the application logic, called once per window by the runner.
// Returns the window's instance; the runner keeps it until the window closes.
std::unique_ptr<AppContext> startApp(AppEnvironment environment, QObject *parent = nullptr);

} // namespace zuno
