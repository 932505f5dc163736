// What a window's program hears of its page loads (page_loads.hpp).

#include "page_loads.hpp"

#include <utility>

#include "address.hpp"
#include "platform/log.hpp"

namespace platform::gtk {
namespace {

constexpr std::string_view kLogTarget = "platform::windows";

// What a failed top-frame load means. Cancellations and loads ended by a
// policy decision (a refused response, a download) are not failures at all;
// HTTP error statuses never reach this point, they are pages.
std::optional<LoadFailureKind> failure_kind(const GError* error) {
  if (error == nullptr) return LoadFailureKind::Other;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return std::nullopt;
  }
  // The network process reports a refused connection, a time-out or an
  // unreachable network in GIO's domain and a failed name lookup in the
  // resolver's; WebKit's own network domain covers the rest of the path.
  if (error->domain == G_IO_ERROR || error->domain == G_RESOLVER_ERROR ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED)) {
    return LoadFailureKind::Network;
  }
  if (error->domain == G_TLS_ERROR) return LoadFailureKind::Insecure;
  return LoadFailureKind::Other;
}

}  // namespace

PageLoads::PageLoads(WebKitWebView* view, const std::string& label, const WebViewHandlers& handlers,
                     std::function<void()> finished)
    : view_(view), label_(label), handlers_(handlers), finished_(std::move(finished)) {
  signals_.push_back(connect<&PageLoads::on_load_changed>(view, "load-changed", this));
  signals_.push_back(connect<&PageLoads::on_load_failed>(view, "load-failed", this));
  signals_.push_back(
      connect<&PageLoads::on_load_failed_with_tls>(view, "load-failed-with-tls-errors", this));
}

std::optional<url::Url> shown_page_url(WebKitWebView* view) {
  return parse_address(webkit_web_view_get_uri(view));
}

void PageLoads::on_load_changed(WebKitWebView*, WebKitLoadEvent event, PageLoads* self) {
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  if (event == WEBKIT_LOAD_FINISHED && self->finished_) self->finished_();
  auto handler = self->handlers_.on_page_load;
  if (!handler) return;
  // A load whose address cannot be read still happened: dropping it would
  // leave whoever waits for the window's first page waiting for good.
  const url::Url page = shown_page_url(self->view_).value_or(unknown_page_url());
  const std::string label = self->label_;
  handler(label, page,
          event == WEBKIT_LOAD_STARTED ? PageLoadEvent::Started : PageLoadEvent::Finished);
}

gboolean PageLoads::report_failure(const char* uri, LoadFailure failure) {
  auto handler = handlers_.on_load_failed;
  auto failed = parse_address(uri);
  if (!handler || !failed) return FALSE;
  return handler(*failed, failure) ? TRUE : FALSE;
}

gboolean PageLoads::on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                                   PageLoads* self) {
  const auto kind = failure_kind(error);
  if (!kind) return FALSE;
  return self->report_failure(
      uri, {.kind = *kind, .message = error != nullptr ? error->message : "unknown error"});
}

gboolean PageLoads::on_load_failed_with_tls(WebKitWebView*, const char* uri, GTlsCertificate*,
                                            GTlsCertificateFlags errors, PageLoads* self) {
  // The certificate is never accepted here: the load has stopped before any
  // request went over the connection, and it stays stopped.
  return self->report_failure(uri,
                              {.kind = LoadFailureKind::Insecure,
                               .message = "the server's certificate is not trusted (TLS flags " +
                                          std::to_string(static_cast<unsigned>(errors)) + ")"});
}

void PageLoads::process_ended(WebKitWebProcessTerminationReason reason) {
  // A termination asked for through the API is deliberate; a crash or the
  // memory limit is not.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  if (auto handler = handlers_.on_web_process_ended) {
    handler(shown_page_url(view_));
    return;
  }
  log::warn(kLogTarget, "the web content process of window " + label_ +
                            " ended unexpectedly; reloading the page");
  webkit_web_view_reload(view_);
}

}  // namespace platform::gtk
