#pragma once

// The asset scheme serves the files packaged into the program to its own
// windows, and nothing else: no request reaches the file system.

#include <webkit/webkit.h>

#include <functional>

#include "platform/manifest.hpp"

namespace platform::gtk {

class AssetHandler {
 public:
  // Serves `manifest`'s packaged files on `context` to the web views that
  // `is_shell_view` accepts; refuses every other request. The context must
  // not outlive this object.
  AssetHandler(WebKitWebContext* context, const Manifest& manifest,
               std::function<bool(WebKitWebView* view)> is_shell_view);
  AssetHandler(const AssetHandler&) = delete;
  AssetHandler& operator=(const AssetHandler&) = delete;

 private:
  static void serve(WebKitURISchemeRequest* request, AssetHandler* self);

  const Manifest& manifest_;
  std::function<bool(WebKitWebView* view)> is_shell_view_;
};

}  // namespace platform::gtk
