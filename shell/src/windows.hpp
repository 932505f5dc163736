// The shell windows: each is created on the boot page with the handlers that
// wire its web view to the shell's rules, and a route is shown in the window
// of its kind.
#pragma once

#include "platform/app.hpp"
#include "routes.hpp"
#include "shell.hpp"

namespace ostrel {

// Shows the route in the window of its kind: creates the window on the boot
// page when it does not exist, otherwise sends it to the path and brings it
// forward. Returns the platform's or the URL parser's error text; it logs
// nothing, the caller decides what the error is worth.
platform::Status open_route(const Shell& shell, platform::App& app, const Route& route);

}  // namespace ostrel
