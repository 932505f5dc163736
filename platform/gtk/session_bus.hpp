#pragma once

#include <string>

namespace platform::gtk {

// Points the process's session bus address at a socket that does not exist,
// in an empty folder of the program's own under the user's runtime folder
// (`<runtime>/<bundle_id>/no-session-bus/bus`), when the address names only
// socket files and none of them answers. Whatever looks for the bus later
// (GLib here, GTK, the engine and the processes it starts) then finds none
// there and is given nothing else. An address of another kind, or none, is
// left to GLib. Decided from the sockets themselves, without starting GLib's
// bus thread, since the environment may only change while the process has a
// single thread.
//
// The engine's sandbox gives its bus proxies the folder of the bus's socket,
// writable, and makes a file at the root of each proxy's file system; with
// an unreachable address such as `unix:path=/nonexistent` that folder is
// the machine's root, and the file stays there (platform/README.md).
void stand_in_for_an_unreachable_session_bus(const std::string& bundle_id);

}  // namespace platform::gtk
