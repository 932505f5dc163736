#pragma once

// What a window's program hears of its page loads: each load of the top
// frame started and finished, top-frame load failures sorted into network,
// insecure and other, and the end of the process that ran its pages.

#include <webkit/webkit.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gobject.hpp"
#include "platform/window.hpp"

namespace platform::gtk {

// The page `view` reports it shows, parsed; nullopt before the first load
// or for a URI the parser rejects.
std::optional<url::Url> shown_page_url(WebKitWebView* view);

class PageLoads {
 public:
  // Reports the loads of `view` to `handlers` as the window labelled
  // `label`; `finished` runs first whenever a page has finished loading.
  // `handlers` and `view` must outlive this object.
  PageLoads(WebKitWebView* view, const std::string& label, const WebViewHandlers& handlers,
            std::function<void()> finished);
  PageLoads(const PageLoads&) = delete;
  PageLoads& operator=(const PageLoads&) = delete;

  // The view's web process has ended for `reason`: the program hears of a
  // crash, or without a handler the page is reloaded.
  void process_ended(WebKitWebProcessTerminationReason reason);

 private:
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, PageLoads* self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, const char* uri,
                                 GError* error, PageLoads* self);
  static gboolean on_load_failed_with_tls(WebKitWebView* view, const char* uri,
                                          GTlsCertificate* certificate, GTlsCertificateFlags errors,
                                          PageLoads* self);
  gboolean report_failure(const char* uri, LoadFailure failure);

  WebKitWebView* view_;
  const std::string& label_;
  const WebViewHandlers& handlers_;
  std::function<void()> finished_;
  std::vector<SignalGuard> signals_;
};

}  // namespace platform::gtk
