// The session bus at start, and the stand-in address without one
// (session_bus.hpp).

#include "session_bus.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/log.hpp"

namespace platform::gtk {
namespace {

constexpr std::string_view kLogTarget = "platform::app";

}  // namespace

GObjectPtr<GDBusConnection> session_bus_or_stand_in(const std::string& bundle_id) {
  GErrorPtr error;
  GObjectPtr<GDBusConnection> bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (bus) return bus;
  const std::filesystem::path folder =
      std::filesystem::path(g_get_user_runtime_dir()) / bundle_id / "no-session-bus";
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    log::warn(kLogTarget, "no session bus (" + error.message() + "), and no folder for its " +
                              "stand-in address: " + std::strerror(errno));
    return bus;
  }
  const GCharPtr socket(g_dbus_address_escape_value((folder / "bus").c_str()));
  g_setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket.str()).c_str(), TRUE);
  return bus;
}

}  // namespace platform::gtk
