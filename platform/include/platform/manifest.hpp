#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// A file packaged into the program and served by the asset scheme.
struct Asset {
  std::string_view path;  // absolute, for example "/index.html"
  std::string_view mime_type;
  std::span<const unsigned char> bytes;
};

// A permission set: which commands pages may call, from which windows and
// which pages. A page is admitted when it is a packaged page (an address
// that asset_url gives) and `packaged_pages` is set, or when its URL matches one of
// `url_patterns` ("scheme://host/*" style: a literal prefix ending in "*").
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;  // exact labels
  bool packaged_pages = false;
  std::vector<std::string> url_patterns;
  std::vector<std::string> permissions;  // "allow-<command with - for _>"
};

// Everything the platform reads when the application is built. The program
// generates one from its manifest file at build time.
struct Manifest {
  // Identity and package information.
  std::string product_name;
  std::string executable;
  std::string version;
  std::string bundle_id;
  std::string authors;
  std::string description;
  std::string package_name;

  // Content security policy of packaged HTML pages, in directive order, and
  // the hashes ("'sha256-...'") of every packaged script, added to script-src.
  std::vector<std::pair<std::string, std::string>> csp;
  std::vector<std::string> script_hashes;

  std::vector<Capability> capabilities;

  // URL schemes declared to the operating system for deep links.
  std::vector<std::string> deep_link_schemes;

  // The word used as the asset scheme (see platform/assets.hpp).
  std::string asset_scheme;
  std::vector<Asset> assets;

  // 32x32 RGBA, row-major, 4 bytes a pixel.
  std::span<const unsigned char> default_window_icon_rgba;
};

}  // namespace platform
