#pragma once

namespace zuno {

class AppContext;

// Registers the page controllers of remote access with the window's context:
// "host" (the host screen); the viewer pages add theirs here.
void registerRemoteControllers(AppContext &context);

} // namespace zuno
