#include "permissions.hpp"

#include <algorithm>

#include "platform/assets.hpp"

namespace platform::detail {

std::string allow_permission(std::string_view command) {
  std::string permission = "allow-";
  permission += command;
  std::ranges::replace(permission, '_', '-');
  return permission;
}

bool matches_url_pattern(std::string_view pattern, const url::Url& page) {
  const bool wildcard = pattern.ends_with('*');
  if (wildcard) pattern.remove_suffix(1);
  auto base = url::Url::parse(pattern);
  if (!base || !base->has_host()) return false;
  // The port is part of the comparison even when the pattern names none, so
  // "https://host/*" admits only the default port, as an origin would.
  if (base->scheme() != page.scheme() || base->hostname() != page.hostname() ||
      base->port_number() != page.port_number()) {
    return false;
  }
  if (!wildcard) return base->href() == page.href();
  return page.pathname().starts_with(base->pathname());
}

namespace {

bool admits_page(const Manifest& manifest, const Capability& capability, const url::Url& page) {
  // Only the address the platform serves packaged files at counts: the
  // http forms of the same origin could be answered by any local server.
  if (capability.packaged_pages && is_asset_url(manifest.asset_scheme, page)) return true;
  return std::ranges::any_of(capability.url_patterns, [&](const std::string& pattern) {
    return matches_url_pattern(pattern, page);
  });
}

}  // namespace

Status check_command(const Manifest& manifest, std::string_view command,
                     std::string_view window_label, const url::Url& page) {
  const std::string permission = allow_permission(command);
  bool granted = false;
  bool granted_to_window = false;
  for (const Capability& capability : manifest.capabilities) {
    if (std::ranges::find(capability.permissions, permission) == capability.permissions.end()) {
      continue;
    }
    granted = true;
    if (std::ranges::find(capability.windows, window_label) == capability.windows.end()) {
      continue;
    }
    granted_to_window = true;
    if (admits_page(manifest, capability, page)) return {};
  }
  const std::string name(command);
  if (!granted) return fail("command " + name + " is not allowed");
  if (!granted_to_window) return fail("command " + name + " is not allowed in this window");
  return fail("command " + name + " is not allowed for this page");
}

}  // namespace platform::detail
