#pragma once

// Whether a screen reader runs on the desktop, followed as it changes.
//
// The desktop's screen reader switch is the ScreenReaderEnabled property of
// org.a11y.Status, which the accessibility bus's launcher (org.a11y.Bus at
// /org/a11y/bus, on the session bus) keeps equal to the desktop setting
// org.gnome.desktop.a11y.applications screen-reader-enabled and announces
// with PropertiesChanged. That setting is what starts Orca (its autostart
// entry's condition) and what Orca follows to stop; Orca 48 itself only
// turns on IsEnabled, which any assistive program does (an on-screen
// keyboard, an inspector), so an Orca started by hand with the switch off
// is not seen.

#include <gio/gio.h>

#include <functional>
#include <optional>

#include "gobject.hpp"

namespace platform::gtk {

class ScreenReader {
 public:
  // Starts following the switch; `switched_on` runs each time it turns on.
  explicit ScreenReader(std::function<void()> switched_on);
  ~ScreenReader();
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;

  // Whether the switch is on, as last heard: off until the launcher has
  // answered, while it is not on the bus, and without a session bus.
  bool running() const { return running_; }

 private:
  static void on_proxy_made(GObject* source, GAsyncResult* result, ScreenReader* self);
  static void on_properties_changed(GDBusProxy* proxy, GVariant* changed,
                                    const char* const* invalidated, ScreenReader* self);
  void read_switch();

  std::function<void()> switched_on_;
  bool running_ = false;
  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<GDBusProxy> launcher_;
  std::optional<SignalGuard> changes_;
};

}  // namespace platform::gtk
