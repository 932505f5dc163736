// The asset scheme: "<word>://localhost/<path>" serves the files packaged
// into the program, and nothing else: no request reaches the file system.

#include <libsoup/soup.h>

#include <algorithm>

#include "app.hpp"
#include "platform/log.hpp"

namespace platform::gtk {
namespace {

constexpr std::string_view kLogTarget = "platform::assets";

const Asset* find_asset(const Manifest& manifest, std::string_view path) {
  auto it = std::ranges::find(manifest.assets, path, &Asset::path);
  return it == manifest.assets.end() ? nullptr : &*it;
}

// The packaged file for a request path: the path itself, then the path with
// ".html", then the path's "index.html", and finally the boot page.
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

void refuse(WebKitURISchemeRequest* request, const std::string& message) {
  log::warn(kLogTarget, message);
  Owned<GError, g_error_free> error(
      g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, message.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  GtkShellApp* app = GtkShellApp::current();
  if (app == nullptr) return refuse(request, "asset request while no application runs");
  // Only the program's own windows may load packaged files.
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (view == nullptr || app->window_for_view(view) == nullptr) {
    return refuse(request, "asset request from a web view that is not a shell window");
  }
  auto target = url::Url::parse(webkit_uri_scheme_request_get_uri(request));
  if (!target || target->hostname() != "localhost") {
    return refuse(request, std::string("asset request for another host: ") +
                               webkit_uri_scheme_request_get_uri(request));
  }
  const Manifest& manifest = app->manifest();
  const Asset* asset = resolve_asset(manifest, target->pathname());
  if (asset == nullptr) return refuse(request, "no packaged page to serve");

  // The bytes live as long as the program; the stream only points at them.
  auto stream = adopt(g_memory_input_stream_new_from_data(
      asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr));
  auto response =
      adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(asset->bytes.size())));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(),
                                              std::string(asset->mime_type).c_str());
  // The headers replace the response's own, so the content type is among
  // them as well.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", std::string(asset->mime_type).c_str());
  if (asset->mime_type.starts_with("text/html")) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                content_security_policy(manifest).c_str());
  }
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // The response takes over the headers.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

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

void register_asset_scheme(const Manifest& manifest) {
  // A scheme is registered once per process on the shared web context; the
  // handler serves whichever application is running.
  static std::vector<std::string> registered;
  if (std::ranges::find(registered, manifest.asset_scheme) != registered.end()) return;
  registered.push_back(manifest.asset_scheme);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, manifest.asset_scheme.c_str(), serve, nullptr,
                                         nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), manifest.asset_scheme.c_str());
}

}  // namespace platform::gtk
