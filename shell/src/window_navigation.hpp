// What a shell window does with a navigation: the policy's decision
// (navigation_policy.hpp) carried out and logged, and the deferred
// navigations by which the shell sends a window elsewhere.
#pragma once

#include <string>
#include <string_view>

#include "navigation_policy.hpp"
#include "platform/app.hpp"
#include "shell.hpp"

namespace ostrel {

// The policy of a window's top frame. Returns true to let the web view load
// `url`; for everything it refuses it performs or schedules the matching
// action itself (a browser open, the sign-in help screen, a repaired
// navigation) and logs what it did.
bool decide_navigation(const Shell& shell, platform::App& app, std::string_view label,
                       const url::Url& url);

// The same for a navigation whose frame the platform reports (decide_frame).
platform::NavigationVerdict decide_frame_navigation(const Shell& shell, platform::App& app,
                                                    std::string_view label,
                                                    const platform::NavigationRequest& request);

// Deferred window actions. They return at once; a task on the main loop
// looks the window up by label when it runs, does nothing when the window
// has gone, and logs a failure as a warning.
void navigate_shell_window(platform::App& app, std::string label, url::Url url);
void show_sign_in_help(platform::App& app, std::string label);

}  // namespace ostrel
