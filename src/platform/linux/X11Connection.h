#pragma once

typedef struct _XDisplay Display;

namespace zuno::platform {

// The process's one X connection of its own on the default display (null: no X
// server), shared by input injection, source listing, thumbnails and window
// tracking. Opened on first use and never closed: an XOpenDisplay holds Xlib's
// process-wide lock while it waits for the server, so opening connections at
// random moments stalls every other X call of the process (or for ever, while
// some client holds a server grab). Screen captures open their own, once per
// capture, to keep their per-frame reads off this one. Thread-safe
// (XInitThreads).
Display *sharedX11Display();

// A connection of its own to another display (caller closes it). First sends
// whatever Qt still holds on its own connection: a server grab of Qt's with its
// release still queued would make the open wait forever.
Display *openX11Display(const char *name);

} // namespace zuno::platform
