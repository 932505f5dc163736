#pragma once

#include <gio/gio.h>

#include <string>

#include "gobject.hpp"

namespace platform::gtk {

// The session bus this process starts with, or null when it cannot be
// reached. Without one, the process's bus address is first pointed at a
// socket that does not exist, in an empty folder of the program's own under
// the user's runtime folder (`<runtime>/<bundle_id>/no-session-bus/bus`), so
// that whatever looks for the bus later (GLib here, GTK, the engine and the
// processes it starts) finds none there and is given nothing else.
//
// The engine's sandbox gives its bus proxies the folder of the bus's socket,
// writable, and makes a file at the root of each proxy's file system; with
// an unreachable address such as `unix:path=/nonexistent` that folder is
// the machine's root, and the file stays there (platform/README.md).
GObjectPtr<GDBusConnection> session_bus_or_stand_in(const std::string& bundle_id);

}  // namespace platform::gtk
