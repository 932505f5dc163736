#pragma once

#include <gio/gio.h>

#include "gobject.hpp"

namespace platform::gtk {

// Follows the desktop's light or dark preference for the life of the
// object; see appearance.cpp.
class DesktopAppearance {
 public:
  DesktopAppearance();
  ~DesktopAppearance();
  DesktopAppearance(const DesktopAppearance&) = delete;
  DesktopAppearance& operator=(const DesktopAppearance&) = delete;

 private:
  GObjectPtr<GDBusConnection> bus_;
  guint subscription_ = 0;
};

}  // namespace platform::gtk
