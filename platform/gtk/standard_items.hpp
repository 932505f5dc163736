#pragma once

// The menus' standard items: an application action for each, with its
// label and keys, acting on the application or on the active shell window.

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "gobject.hpp"
#include "platform/manifest.hpp"
#include "platform/menu.hpp"
#include "window.hpp"

namespace platform::gtk {

// How a standard item shows in a menu: its detailed action and its label.
struct StandardEntry {
  std::string action;
  std::string label;
};
StandardEntry standard_entry(StandardItem item, const Manifest& manifest);

class StandardItems {
 public:
  // What the items act on besides the active GTK window.
  struct Targets {
    // The shell window the user is in, or null.
    std::function<ShellWindow*()> active_window;
    std::function<void()> quit;
    std::function<void()> copy_diagnostics;
  };

  // Adds every standard item's action and keys to `application`.
  StandardItems(GtkApplication* application, const Manifest& manifest, Targets targets);
  StandardItems(const StandardItems&) = delete;
  StandardItems& operator=(const StandardItems&) = delete;

  // Back and Forward are enabled when the active window's page has
  // somewhere to go; asked again whenever its history may have changed.
  void follow_history();

 private:
  static void on_action(GSimpleAction* action, GVariant* parameter, StandardItems* self);
  static void on_active_window(GtkApplication* application, GParamSpec* property,
                               StandardItems* self);
  void run(StandardItem item);
  // Runs an editing command or a browsing action in the active shell
  // window, if there is one.
  void edit(const char* command);
  void browse(void (*action)(ShellWindow& window));

  GtkApplication* application_;
  const Manifest& manifest_;
  Targets targets_;
  std::vector<SignalGuard> signals_;
};

}  // namespace platform::gtk
