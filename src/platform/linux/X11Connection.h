#pragma once

typedef struct _XDisplay Display;

namespace zuno::platform {

// The process's one X connection of its own on the default display (null: no X
// server). Opened on first use, before any screen capture runs, and never
// closed. Why only one: ximagesrc grabs the server for every frame it takes and
// then needs Xlib's process-wide lock, which XOpenDisplay holds while it waits
// for the server, so opening a connection while a capture runs can deadlock the
// process. Thread-safe (XInitThreads).
Display *sharedX11Display();

// A connection of its own to another display (caller closes it). First sends
// whatever Qt still holds on its own connection: a server grab of Qt's with its
// release still queued would make the open wait forever.
Display *openX11Display(const char *name);

} // namespace zuno::platform
