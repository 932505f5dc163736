// The asset scheme serves the files packaged into the program, and nothing
// else: no request reaches the file system.

#include <libsoup/soup.h>

#include "app.hpp"
#include "asset_scheme.hpp"
#include "platform/log.hpp"

namespace platform::gtk {
namespace {

constexpr std::string_view kLogTarget = "platform::assets";

void refuse(WebKitURISchemeRequest* request, const std::string& message) {
  log::warn(kLogTarget, message);
  Owned<GError, g_error_free> error(
      g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, message.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve(WebKitURISchemeRequest* request, gpointer owner) {
  auto* app = static_cast<GtkShellApp*>(owner);
  // Only the program's own windows may load packaged files.
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (view == nullptr || app->window_for_view(view) == nullptr) {
    return refuse(request, "asset request from a web view that is not a shell window");
  }
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto target = url::Url::parse(uri);
  if (!target) return refuse(request, "asset request for an unparsable URL: " + log::quoted(uri));
  auto answer = detail::answer_asset_request(app->manifest(), *target);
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
  for (const auto& [name, value] : answer->headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  // The response takes over the headers.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_asset_scheme(GtkShellApp& app) {
  // The context belongs to the application, which outlives every request
  // its windows make.
  const Manifest& manifest = app.manifest();
  WebKitWebContext* context = app.web_context();
  webkit_web_context_register_uri_scheme(context, manifest.asset_scheme.c_str(), serve, &app,
                                         nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), manifest.asset_scheme.c_str());
}

}  // namespace platform::gtk
