// The shell's entry and its assembly on the platform.
#pragma once

#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/state.hpp"

namespace ostrel {

// Builds and runs the application; never returns. A build failure ends the
// process with "Ostrel shell failed to start: " and the error.
[[noreturn]] void run();

// Everything `run` registers with the platform, in the order it registers
// it, ready to be built from the manifest.
platform::Builder assemble();

// Registers a fresh instance of every shared record of the shell with
// `state`, the same list `assemble` gives the builder, so that an app built
// without the builder (a unit test's) finds the same records.
void manage_shared_records(platform::StateRegistry& state);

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

// Runs once when the run loop is ready, before any window exists.
platform::Status setup(platform::App& app);

}  // namespace ostrel
