// The shell put together on the platform: its records, its command handler,
// its facilities and its setup, in the order the platform takes them.
#pragma once

#include <string>
#include <vector>

#include "environment.hpp"
#include "platform/app.hpp"
#include "shell.hpp"

namespace ostrel {

// Builds and runs the application for this build's environment; never
// returns. A build failure ends the process with
// "Ostrel shell failed to start: " and the error.
[[noreturn]] void run();

// A shell in `environment` with a fresh instance of each of its records.
Shell make_shell(Environment environment);

// Everything the shell registers with the platform, in the order it
// registers it, ready to be built from the manifest: the records of a shell
// made by make_shell, the bridge's command handler, the facilities and
// the setup hook.
platform::Builder assemble(Environment environment);

// The log facility's settings.
platform::log::Settings log_settings();

// Runs in the running copy when another copy starts: brings the main window
// forward. The arguments of the other copy are ignored here; its deep links
// arrive through the deep-link facility instead.
void handle_second_launch(platform::App& app, const std::vector<std::string>& argv,
                          const std::string& cwd);

// Un-minimises and focuses the main window, if there is one; also what the
// desktop's request to show the running application (its launcher clicked
// again) does.
void bring_main_forward(platform::App& app);

// Runs once when the run loop is ready, before any window exists: installs
// the menu and the listeners and opens the launch route.
platform::Status setup(const Shell& shell, platform::App& app);

}  // namespace ostrel
