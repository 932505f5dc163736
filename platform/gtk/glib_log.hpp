#pragma once

namespace platform::gtk {

// Sends GLib's, GTK's and WebKit's records to the log facility, for the
// rest of the process.
void route_glib_logs();

}  // namespace platform::gtk
