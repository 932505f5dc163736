// Addresses of the packaged files, the one place that spells them out.

#include "platform/assets.hpp"

#include <string>

namespace platform {
namespace {

// Packaged files live on one host of the asset scheme. Engines that can only
// serve a custom scheme over http report the same files as pages of
// "<word>.localhost" instead.
constexpr std::string_view kAssetHost = "localhost";
constexpr std::string_view kWebHostSuffix = ".localhost";

}  // namespace

Result<url::Url> asset_url(std::string_view scheme, std::string_view path) {
  if (!path.starts_with('/')) return fail("invalid asset path: " + std::string(path));
  auto parsed =
      url::Url::parse(std::string(scheme) + "://" + std::string(kAssetHost) + std::string(path));
  // An empty word would make a scheme-relative text that the parser rejects.
  if (!parsed || scheme.empty()) return fail("invalid asset scheme: " + std::string(scheme));
  return parsed;
}

bool is_asset_url(std::string_view scheme, const url::Url& url) {
  return !scheme.empty() && url.scheme() == scheme && url.hostname() == kAssetHost;
}

bool is_asset_origin(std::string_view scheme, const url::Url& url) {
  if (is_asset_url(scheme, url)) return true;
  const std::string_view host = url.hostname();
  return !scheme.empty() && (url.scheme() == "http" || url.scheme() == "https") &&
         host.size() == scheme.size() + kWebHostSuffix.size() && host.starts_with(scheme) &&
         host.ends_with(kWebHostSuffix);
}

}  // namespace platform
