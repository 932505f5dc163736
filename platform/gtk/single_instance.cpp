// The single-instance facility's hand-over (single_instance.hpp).

#include "single_instance.hpp"

#include "arguments.hpp"
#include "gobject.hpp"
#include "platform/log.hpp"

namespace platform::gtk {
namespace {

constexpr std::string_view kLogTarget = "platform::app";

}  // namespace

Result<bool> hand_over_to_primary(GApplication* application, const std::vector<std::string>& argv) {
  GErrorPtr error;
  if (!g_application_register(application, nullptr, error.out())) {
    // Without a session bus there is no one to hand over to: this copy runs
    // on its own.
    log::warn(kLogTarget, "running without single-instance support: " + error.message());
    g_application_set_flags(application,
                            static_cast<GApplicationFlags>(g_application_get_flags(application) |
                                                           G_APPLICATION_NON_UNIQUE));
    return false;
  }
  if (g_application_get_dbus_connection(application) == nullptr) {
    // GLib registers an application that finds no session bus as if it
    // were unique, and keeps the reason to itself: ask for the bus once
    // more to say why.
    GErrorPtr bus_error;
    const GObjectPtr<GDBusConnection> bus =
        adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, bus_error.out()));
    log::warn(kLogTarget, "running without single-instance support: " +
                              (bus ? std::string("the session bus was not reachable at start")
                                   : bus_error.message()));
    return false;
  }
  if (!g_application_get_is_remote(application)) return false;
  // The primary copy receives the arguments and the working directory over
  // the bus; GTK and WebKit are never initialised in this copy. The status
  // is the primary's answer, or a failure when the call did not reach it
  // (GLib then prints the bus error on standard error).
  ArgvView view(argv);
  if (const int status = g_application_run(application, view.argc(), view.argv()); status != 0) {
    return fail("the running copy did not take this launch's arguments (status " +
                std::to_string(status) + ")");
  }
  return true;
}

}  // namespace platform::gtk
