#pragma once

// Every change this program makes to its own environment.

#include <string>

namespace platform::gtk {

// Makes them all, once, at launch: before GTK starts and before a second
// copy hands its launch over, while the process has a single thread, since
// setenv races with getenv on any other thread (GLib's, GTK's, the
// engine's) and every thread started later reads what is set here. Call
// after the log is routed and held, so that a warning reaches its file.
//
// In this order:
// 1. The launch's activation token (activation.hpp) is read, for the first
//    window and for the hand-over to a running copy, and taken out, so that
//    programs started from here do not reuse it.
// 2. The engine's page processes read the power profile from its service,
//    not from the desktop portal.
// 3. An unreachable session bus gives way to a stand-in address
//    (session_bus.hpp). Last, once nothing else is left to set: it probes
//    the bus's sockets, and what comes after may ask for the bus.
void settle_process_environment(const std::string& bundle_id);

}  // namespace platform::gtk
