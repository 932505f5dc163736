#pragma once

// The application menu: the program's menu shown as the menu bar of every
// window; its command items report their ids to the program's listener.

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "gobject.hpp"
#include "platform/app.hpp"

namespace platform::gtk {

class AppMenu {
 public:
  // `app` is what the listener is handed.
  AppMenu(App& app, GtkApplication* application, const Manifest& manifest);
  AppMenu(const AppMenu&) = delete;
  AppMenu& operator=(const AppMenu&) = delete;

  // Replaces the menu bar, and the command items of the menu before.
  Status install(const Menu& menu);
  void on_event(std::function<void(App& app, std::string_view id)> listener) {
    listener_ = std::move(listener);
  }

  // A command item's action was chosen.
  static void on_command(GSimpleAction* action, GVariant* parameter, AppMenu* self);

 private:
  App& app_;
  GtkApplication* application_;
  const Manifest& manifest_;
  std::function<void(App&, std::string_view)> listener_;
  // Action names of the installed menu's command items, with their ids,
  // and the connections of those actions.
  std::map<std::string, std::string> menu_actions_;
  std::vector<SignalGuard> menu_signals_;
};

}  // namespace platform::gtk
