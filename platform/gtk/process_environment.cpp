// Every change this program makes to its own environment
// (process_environment.hpp).

#include "process_environment.hpp"

#include <glib.h>

#include "activation.hpp"
#include "session_bus.hpp"

namespace platform::gtk {

void settle_process_environment(const std::string& bundle_id) {
  // GTK 4.10 and later have taken the token out already, as their library
  // loaded.
  adopt_launch_activation_token();
  g_unsetenv(kActivationTokenVariable);

  // The engine's page processes run in a sandbox, where GLib asks the portal
  // for the power profile as each process starts and waits the bus's 25 s
  // for a silent one before its first page loads. They inherit this
  // process's environment and ask the power profile service itself: the
  // same answer the portal passes on from it, and what GLib takes anyway
  // outside a sandbox. Where that service cannot be reached, GLib falls
  // back to the portal as before. A choice the user made stays.
  g_setenv("GIO_USE_POWER_PROFILE_MONITOR", "dbus", FALSE);

  // Without a bus, nothing may reach past the program's own folders for it.
  if (const auto stand_in = session_bus_stand_in(bundle_id)) {
    g_setenv("DBUS_SESSION_BUS_ADDRESS", stand_in->c_str(), TRUE);
  }
}

}  // namespace platform::gtk
