// Links from outside the page: deep links of the shell's own scheme turned
// into routes, and the TMS links forwarded to the browser. The readers are
// pure (link_routes.cpp, which the fuzzer builds on its own); the dispatch
// acts on the application (links.cpp).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"
#include "url/url.hpp"
#include "windows.hpp"

namespace ostrel {

inline constexpr std::string_view kLinksLogTarget = "ostrel_carrier_shell_lib";

// The link parsed as an absolute URL of the scheme "ostrel", or
// "invalid deep link: " followed by the parser's error, or
// "deep link scheme must be ostrel".
std::expected<url::Url, std::string> parse_deep_link(std::string_view text);

// A carrier's USDOT number from one path segment of 1 to 8 ASCII digits,
// greater than zero.
std::expected<std::uint64_t, std::string> parse_usdot_number(std::string_view segment);

// The route of a directory link (host "fleet-compass"), or why the link is
// not one. Pure: reads no state and logs nothing.
std::expected<Route, std::string> route_for_deep_link(std::string_view text);

// The TMS page a link of the host "load" or "open" stands for, always on the
// TMS origin, or why the link is not forwarded. Pure, like the directory
// reader.
std::expected<url::Url, std::string> tms_url_for_link(std::string_view text);

// Opens the link's TMS page in the default browser under the external-open
// throttle; every outcome is logged.
void forward_tms_link(platform::App& app, std::string_view text);

// The deep-link listener: each link of a batch delivered while the shell
// runs is shown in its window, or else offered to the TMS forward.
void handle_open_urls(platform::App& app, const std::vector<url::Url>& urls);

// The route to open at start: the first launch link that maps to a route,
// else the default route. Launch links that map to none are forwarded.
Route launch_route(platform::App& app, const std::vector<url::Url>& urls);

}  // namespace ostrel
