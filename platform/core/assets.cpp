// The packaged files: their addresses (the one place that spells them out)
// and what the asset scheme answers for them.

#include "platform/assets.hpp"

#include <algorithm>
#include <string>

#include "asset_scheme.hpp"
#include "platform/log.hpp"

namespace platform {
namespace {

// Packaged files live on one host of the asset scheme. Engines that can only
// serve a custom scheme over http report the same files as pages of
// "<word>.localhost" instead.
constexpr std::string_view kAssetHost = "localhost";
constexpr std::string_view kWebHostSuffix = ".localhost";

constexpr std::string_view kLogTarget = "platform::assets";

const Asset* find_asset(const Manifest& manifest, std::string_view path) {
  auto it = std::ranges::find(manifest.assets, path, &Asset::path);
  return it == manifest.assets.end() ? nullptr : &*it;
}

// The packaged file for a request path: the path itself, then the path with
// ".html", then the path's "index.html", and finally the root page,
// "/index.html".
const Asset* resolve_asset(const Manifest& manifest, std::string_view path) {
  if (const Asset* asset = find_asset(manifest, path)) return asset;
  const std::string requested(path);
  const std::string candidates[] = {
      requested + ".html",
      (requested.ends_with('/') ? requested : requested + "/") + "index.html",
      "/index.html",
  };
  for (const std::string& candidate : candidates) {
    if (const Asset* asset = find_asset(manifest, candidate)) {
      log::debug(kLogTarget, "asset " + requested + " not found, serving " + candidate);
      return asset;
    }
  }
  return nullptr;
}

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

namespace detail {

Result<AssetAnswer> answer_asset_request(const Manifest& manifest, const url::Url& url) {
  if (!is_asset_url(manifest.asset_scheme, url)) {
    return fail("asset request for another host: " + std::string(url.href()));
  }
  const Asset* asset = resolve_asset(manifest, url.pathname());
  if (asset == nullptr) return fail("no packaged page to serve");
  AssetAnswer answer{.asset = asset, .headers = {}};
  answer.headers.emplace_back("Content-Type", std::string(asset->mime_type));
  if (asset->mime_type.starts_with("text/html")) {
    answer.headers.emplace_back("Content-Security-Policy", content_security_policy(manifest));
  }
  answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return answer;
}

// Injected scripts (the command entry and the program's initialisation
// script) are WebKit user scripts, which the page's policy does not govern,
// so only the packaged scripts' hashes join script-src.
std::string content_security_policy(const Manifest& manifest) {
  std::string policy;
  bool has_script_src = false;
  auto add = [&policy](std::string_view directive, std::string_view sources) {
    if (!policy.empty()) policy += "; ";
    policy += directive;
    if (!sources.empty()) {
      policy += ' ';
      policy += sources;
    }
  };
  std::string hashes;
  for (const std::string& hash : manifest.script_hashes) {
    if (!hashes.empty()) hashes += ' ';
    hashes += hash;
  }
  for (const auto& [directive, sources] : manifest.csp) {
    if (directive == "script-src") {
      has_script_src = true;
      std::string all = sources;
      if (!hashes.empty()) all += (all.empty() ? "" : " ") + hashes;
      add(directive, all);
    } else {
      add(directive, sources);
    }
  }
  if (!has_script_src && !hashes.empty()) add("script-src", hashes);
  return policy;
}

}  // namespace detail
}  // namespace platform
