#include "link_reader.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {
namespace {

constexpr std::string_view kDeepLinkScheme = "ostrel";
constexpr std::string_view kDirectoryHost = "fleet-compass";
constexpr std::string_view kCarrierPagePrefix = "/directory/trucking-companies/carrier-usdot-";
constexpr std::string_view kTmsOrderPrefix = "/dispatch/orders/";

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ascii_alphanumeric(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string ascii_lowercase(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return lower;
}

// The path's segments after its leading "/", empty ones dropped; none when
// the path does not start with "/" (nothing after the host).
std::vector<std::string_view> path_segments(std::string_view path) {
  std::vector<std::string_view> segments;
  if (!path.starts_with('/')) return segments;
  path.remove_prefix(1);
  while (!path.empty()) {
    const auto end = std::min(path.find('/'), path.size());
    if (end > 0) segments.push_back(path.substr(0, end));
    path.remove_prefix(std::min(end + 1, path.size()));
  }
  return segments;
}

// The page a directory link names before the main window's own pages are
// put in front of it.
std::expected<Route, std::string> directory_page(const std::vector<std::string_view>& segments) {
  const auto count = segments.size();
  if (count == 0 || (count == 1 && segments[0] == "directory")) {
    return Route{"/directory", WindowKind::Directory};
  }
  if (count == 1 && segments[0] == "dashboard") return Route{"/dashboard", WindowKind::Dashboard};
  if (count == 2 && segments[0] == "carriers") {
    auto number = parse_usdot_number(segments[1]);
    if (!number) return std::unexpected(number.error());
    return Route{std::string(kCarrierPagePrefix) + std::to_string(*number), WindowKind::Directory};
  }
  if (count == 3 && segments[0] == "dashboard" && segments[1] == "carriers") {
    auto number = parse_usdot_number(segments[2]);
    if (!number) return std::unexpected(number.error());
    return Route{"/dashboard/carriers/" + std::to_string(*number), WindowKind::Dashboard};
  }
  return std::unexpected("unsupported deep link");
}

// The main window reaches the directory's pages through the product's own
// entry points: the carrier search, or the dashboard told where to go next.
Route through_directory_entry(Route page) {
  if (page.window != WindowKind::Directory) return page;
  if (page.path == "/directory") return default_route();
  return {"/dashboard?" + url::form::serialize({{"next", "carrier"}, {"returnUrl", page.path}}),
          WindowKind::Directory};
}

// The "load" link's order ID: its path without the slashes around it.
std::expected<std::string, std::string> order_path(const url::Url& link) {
  std::string_view id = link.pathname();
  while (id.starts_with('/')) id.remove_prefix(1);
  while (id.ends_with('/')) id.remove_suffix(1);
  const bool plain = std::ranges::all_of(
      id, [](char c) { return is_ascii_alphanumeric(c) || c == '_' || c == '-'; });
  if (id.empty() || !plain) return std::unexpected("load link must contain one plain ID");
  return std::string(kTmsOrderPrefix) + std::string(id);
}

// The "open" link's form-decoded "path" value; the first one counts.
std::expected<std::string, std::string> open_path(const url::Url& link) {
  if (auto query = link.query()) {
    for (auto& [name, value] : url::form::parse(*query)) {
      if (name == "path") return std::move(value);
    }
  }
  return std::unexpected("open link must contain a path");
}

// C0 and C1 controls and DEL. The text is UTF-8 (form decoding replaces
// invalid bytes), so a C1 control is the lead byte C2 before 80 to 9F.
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      return true;
    }
  }
  return false;
}

// A path that can only mean a page of the TMS application itself.
bool is_one_same_origin_path(std::string_view path) {
  return path.starts_with('/') && !path.starts_with("//") &&
         path.find("://") == std::string_view::npos && path.find('\\') == std::string_view::npos &&
         !has_control_character(path);
}

}  // namespace

std::expected<url::Url, std::string> parse_deep_link(std::string_view text) {
  auto link = url::Url::parse(text);
  if (!link) return std::unexpected("invalid deep link: " + link.error());
  if (link->scheme() != kDeepLinkScheme) {
    return std::unexpected("deep link scheme must be " + std::string(kDeepLinkScheme));
  }
  return link;
}

std::expected<std::uint64_t, std::string> parse_usdot_number(std::string_view segment) {
  if (segment.empty() || segment.size() > 8 || !std::ranges::all_of(segment, is_ascii_digit)) {
    return std::unexpected("USDOT number must be 1 to 8 digits");
  }
  std::uint64_t number = 0;
  for (char digit : segment) number = number * 10 + static_cast<std::uint64_t>(digit - '0');
  if (number == 0) return std::unexpected("USDOT number must be positive");
  return number;
}

std::expected<Route, std::string> route_for_deep_link(std::string_view text) {
  auto link = parse_deep_link(text);
  if (!link) return std::unexpected(link.error());
  // The scheme is not special, so the parser keeps the host's letter case.
  if (!link->has_host() || link->hostname() != kDirectoryHost) {
    return std::unexpected("not a Ostrel Directory link");
  }
  if (link->query() || link->fragment()) {
    return std::unexpected("deep link must not carry a query or fragment");
  }
  // Checked on the text as given: the parser has already removed the dot
  // segments it recognises, and a link that needed that is refused whole.
  const std::string lower = ascii_lowercase(text);
  if (lower.find("/.") != std::string::npos || lower.find("%2e") != std::string::npos) {
    return std::unexpected("deep link must not contain dot segments");
  }
  auto page = directory_page(path_segments(link->pathname()));
  if (!page) return std::unexpected(page.error());
  return through_directory_entry(*std::move(page));
}

std::expected<url::Url, std::string> tms_url_for_link(const url::Url& tms_origin,
                                                      std::string_view text) {
  auto link = parse_deep_link(text);
  if (!link) return std::unexpected(link.error());
  const std::string_view host = link->has_host() ? link->hostname() : std::string_view();
  std::expected<std::string, std::string> path = std::unexpected("not a TMS link");
  if (host == "load") {
    path = order_path(*link);
  } else if (host == "open") {
    path = open_path(*link);
  }
  if (!path) return std::unexpected(path.error());
  if (!is_one_same_origin_path(*path)) {
    return std::unexpected("TMS path must be one same-origin path");
  }
  auto target = url::Url::parse(*path, &tms_origin);
  if (!target) return std::unexpected(target.error());
  if (target->origin() != tms_origin.origin()) {
    return std::unexpected("TMS path left the TMS origin");
  }
  return target;
}

}  // namespace ostrel
