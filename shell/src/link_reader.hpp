// What a link of the shell's own scheme stands for: a route in a shell
// window (host "fleet-compass"), or a page of the TMS (hosts "load" and
// "open"). Pure readers: they read no state and log nothing, and the fuzzer
// builds them on their own.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "routes.hpp"
#include "url/url.hpp"

namespace ostrel {

// The link parsed as an absolute URL of the scheme "ostrel", or
// "invalid deep link: " followed by the parser's error, or
// "deep link scheme must be ostrel".
std::expected<url::Url, std::string> parse_deep_link(std::string_view text);

// A carrier's USDOT number from one path segment of 1 to 8 ASCII digits,
// greater than zero.
std::expected<std::uint64_t, std::string> parse_usdot_number(std::string_view segment);

// The route of a directory link, or why the link is not one.
std::expected<Route, std::string> route_for_deep_link(std::string_view text);

// The TMS page a link of the host "load" or "open" stands for, always on
// `tms_origin`, or why the link is not forwarded.
std::expected<url::Url, std::string> tms_url_for_link(const url::Url& tms_origin,
                                                      std::string_view text);

}  // namespace ostrel
