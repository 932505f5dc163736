#pragma once

#include <optional>
#include <string>

namespace platform::gtk {

// The session bus address for the process to take instead of its own when
// that names only socket files and none of them answers: a socket that does
// not exist, in an empty folder of the program's own under the user's
// runtime folder (`<runtime>/<bundle_id>/no-session-bus/bus`), which this
// makes. Whatever looks for the bus later (GLib here, GTK, the engine and
// the processes it starts) then finds none there and is given nothing else.
// An address of another kind, or none, is left to GLib: nothing is
// returned. Decided from the sockets themselves, without starting GLib's
// bus thread, since the environment may only change while the process has a
// single thread (process_environment.hpp sets it).
//
// The engine's sandbox gives its bus proxies the folder of the bus's socket,
// writable, and makes a file at the root of each proxy's file system; with
// an unreachable address such as `unix:path=/nonexistent` that folder is
// the machine's root, and the file stays there (platform/README.md).
std::optional<std::string> session_bus_stand_in(const std::string& bundle_id);

}  // namespace platform::gtk
