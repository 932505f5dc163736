// What the shell does with links of its own scheme that reach it from
// outside the page: each is shown in its window (a route), or else offered
// to the TMS forward, which opens the TMS page in the default browser.
#pragma once

#include <string_view>
#include <vector>

#include "platform/app.hpp"
#include "routes.hpp"
#include "shell.hpp"
#include "url/url.hpp"

namespace ostrel {

inline constexpr std::string_view kLinksLogTarget = "ostrel_carrier_shell_lib";

// Opens the link's TMS page in the default browser under the external-open
// throttle; every outcome is logged.
void forward_tms_link(const Shell& shell, platform::App& app, std::string_view text);

// The deep-link listener: each link of a batch delivered while the shell
// runs is shown in its window, or else offered to the TMS forward.
void handle_open_urls(const Shell& shell, platform::App& app, const std::vector<url::Url>& urls);

// The route to open at start: the first launch link that maps to a route,
// else the default route. Launch links that map to none are forwarded.
Route launch_route(const Shell& shell, platform::App& app, const std::vector<url::Url>& urls);

}  // namespace ostrel
