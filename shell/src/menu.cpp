/*
 * Drives the "Go" submenu from one constant table, used once to build the items handed to the
 * platform and again to find a route when an item's id comes back in a menu event. The id is the
 * only link between the two, so it has to be unique in the table.
 */
#include "menu.hpp"

#include <array>
#include <string>

#include "config.hpp"
#include "platform/log.hpp"
#include "windows.hpp"

namespace ostrel {
namespace {

struct GoItem {
  std::string_view id;
  std::string_view label;
  std::string_view accelerator;
  std::string_view path;
  // Set for each item rather than derived from the path: "/dashboard/carriers?view=find" opens in
  // the Directory window, while the same page with "view=watched" opens in the Dashboard window.
  WindowKind window;
};

// In menu order; the accelerators deliberately do not follow it.
constexpr std::array<GoItem, 4> kGoItems{{
    {"go-directory", "_Carrier relationships", "CmdOrCtrl+1", "/dashboard/carriers",
     WindowKind::Dashboard},
    {"go-dashboard", "_Dashboard", "CmdOrCtrl+2", "/dashboard", WindowKind::Dashboard},
    {"find-carrier", "_Find a carrier\u2026", "CmdOrCtrl+K", "/dashboard/carriers?view=find",
     WindowKind::Directory},
    {"open-watches", "_Watched carriers", "CmdOrCtrl+3", "/dashboard/carriers?view=watched",
     WindowKind::Dashboard},
}};

}  // namespace

platform::Status install_app_menu(platform::App& app) {
  platform::Menu menu = platform::default_menu(kProductName);
  platform::Submenu go{.title = "_Go", .enabled = true, .items = {}};
  for (const GoItem& item : kGoItems) {
    go.items.emplace_back(platform::make_menu_item(std::string(item.id), std::string(item.label),
                                                   true, item.accelerator));
  }
  menu.submenus.push_back(std::move(go));
  return app.set_menu(menu);
}

std::optional<Route> menu_route(std::string_view id) {
  for (const GoItem& item : kGoItems) {
    if (item.id == id) return Route{std::string(item.path), item.window};
  }
  return std::nullopt;
}

void handle_menu_event(const Shell& shell, platform::App& app, std::string_view id) {
  auto route = menu_route(id);
  if (!route) return;
  // The listener returns nothing, so a failed open can only be reported in the log.
  if (auto opened = open_route(shell, app, *route); !opened) {
    platform::log::warn(kMenuLogTarget, "could not open a window from the menu: " + opened.error());
  }
}

}  // namespace ostrel
