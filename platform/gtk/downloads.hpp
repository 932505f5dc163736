#pragma once

// Downloads of every window: a download goes on only when the page that
// started it lets its window keep it, lands in the user's download folder
// under a free name, and its end is reported to that window's program.

#include <webkit/webkit.h>

#include <functional>
#include <set>
#include <string>

#include "gobject.hpp"
#include "window.hpp"

namespace platform::gtk {

class Downloads {
 public:
  // Watches the downloads of `session`; `window_for_view` names the shell
  // window a web view belongs to (null for any other view). The object must
  // outlive the downloads it keeps.
  Downloads(WebKitNetworkSession* session,
            std::function<ShellWindow*(WebKitWebView* view)> window_for_view);
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

 private:
  static void on_started(WebKitNetworkSession* session, WebKitDownload* download, Downloads* self);
  static gboolean on_destination(WebKitDownload* download, const char* suggested_name,
                                 Downloads* self);
  static void on_failed(WebKitDownload* download, GError* error, Downloads* self);
  static void on_finished(WebKitDownload* download, Downloads* self);

  std::function<ShellWindow*(WebKitWebView* view)> window_for_view_;
  // Paths of downloads in progress: a second download with the same name
  // must not pick the same free file before the first one has created it.
  std::set<std::string> in_progress_;
  SignalGuard started_;
};

}  // namespace platform::gtk
