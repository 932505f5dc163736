#pragma once

#include <gio/gio.h>

namespace platform::gtk {

// The desktop portal's bus name and object path.
inline constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// GTK's application start-up, before any window can show, asks the desktop
// portal (org.freedesktop.portal.Desktop) for its inhibit interface on the
// session bus and waits for the answer, up to the bus's 25 s call time-out,
// whenever no session manager is on the bus. A portal that owns its name, or
// is being started by the bus, and never answers keeps the program from
// showing anything for that long.
//
// While it lives, a SilentPortalGuard keeps that wait from happening: it asks
// the portal the same question itself, within kPortalPatience milliseconds
// when the portal is running, or kStartingPortalPatience when the bus has to
// start it first.
// A portal that answers, or is not on the bus at all, is left alone. One
// that stays silent is named in one warning, and the calls this process
// makes to it (or to the bus to start it) are sent to a name nobody has, so
// that the bus refuses them at once. (The engine's page processes never ask
// it for the power profile: process_environment.hpp.)
class SilentPortalGuard {
 public:
  static constexpr int kPortalPatience = 250;
  static constexpr int kStartingPortalPatience = 1500;

  // Does nothing without a bus.
  explicit SilentPortalGuard(GDBusConnection* bus);
  ~SilentPortalGuard();
  SilentPortalGuard(const SilentPortalGuard&) = delete;
  SilentPortalGuard& operator=(const SilentPortalGuard&) = delete;

 private:
  GDBusConnection* bus_ = nullptr;
  guint filter_ = 0;
};

}  // namespace platform::gtk
