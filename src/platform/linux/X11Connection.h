#pragma once

typedef struct _XDisplay Display;

namespace zuno::platform {

// Opens a connection of our own to the X server (null: the default display).
// First sends whatever Qt still holds on its own connection: Qt may have a
// server grab out with its release still queued, and while the server is
// grabbed it answers no new client, so the open would wait forever.
Display *openX11Display(const char *name = nullptr);

} // namespace zuno::platform
