// The asset scheme's handler (asset_handler.hpp).

#include "asset_handler.hpp"

#include <libsoup/soup.h>

#include "asset_scheme.hpp"
#include "gobject.hpp"
#include "platform/log.hpp"

namespace platform::gtk {
namespace {

// Answers requests for the asset scheme from memory. The constructor registers serve on the web
// context with this object as its data; serve then checks the requesting view, parses the URL and
// lets answer_asset_request choose the asset and its headers. A failure at any of these steps goes
// to refuse, which logs the reason and finishes the request with a permission error.
constexpr std::string_view kLogTarget = "platform::assets";

void refuse(WebKitURISchemeRequest* request, const std::string& message) {
  log::warn(kLogTarget, message);
  Owned<GError, g_error_free> error(
      g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, message.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

}  // namespace

// The manifest is kept by reference and the context holds a bare pointer to this object, so both
// must stay alive while requests can arrive.
AssetHandler::AssetHandler(WebKitWebContext* context, const Manifest& manifest,
                           std::function<bool(WebKitWebView* view)> is_shell_view)
    : manifest_(manifest), is_shell_view_(std::move(is_shell_view)) {
  webkit_web_context_register_uri_scheme(context, manifest.asset_scheme.c_str(),
                                         typed_callback<&AssetHandler::serve>(), this, nullptr);
  // Pages loaded over HTTPS may use a secure scheme without it counting as mixed content.
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), manifest.asset_scheme.c_str());
}

void AssetHandler::serve(WebKitURISchemeRequest* request, AssetHandler* self) {
  // Only the program's own windows may load packaged files.
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  // The null test comes first, so the predicate is never called without a view.
  if (view == nullptr || !self->is_shell_view_(view)) {
    return refuse(request, "asset request from a web view that is not a shell window");
  }
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto target = url::Url::parse(uri);
  if (!target) return refuse(request, "asset request for an unparsable URL: " + log::quoted(uri));
  auto answer = detail::answer_asset_request(self->manifest_, *target);
  if (!answer) return refuse(request, answer.error());
  const Asset* asset = answer->asset;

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
  // Appending keeps repeated names as separate headers, where replacing would leave only the last
  // value.
  for (const auto& [name, value] : answer->headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  // The response takes over the headers.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  // Each path through serve finishes the request exactly once, here or in refuse; an unfinished
  // one would leave the page waiting.
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace platform::gtk
