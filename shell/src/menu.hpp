// The application menu: the platform's default menu with the shell's "Go"
// submenu of product sections last.
#pragma once

#include <optional>
#include <string_view>

#include "platform/app.hpp"
#include "routes.hpp"
#include "shell.hpp"

namespace ostrel {

inline constexpr std::string_view kMenuLogTarget = "ostrel_carrier_shell_lib::menu";

// Builds the menu and installs it for the whole application; returns the
// platform's error.
platform::Status install_app_menu(platform::App& app);

// The menu-event listener: a "Go" item opens its section through
// open_route; every other id is ignored.
void handle_menu_event(const Shell& shell, platform::App& app, std::string_view id);

// The route of a "Go" item, matched exactly by id.
std::optional<Route> menu_route(std::string_view id);

}  // namespace ostrel
