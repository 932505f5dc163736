#pragma once

// How a window closes: the shown page is asked whether it may be left (its
// beforeunload prompt), and the window goes only once it agrees, or at
// once when its web process no longer answers.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <vector>

#include "gobject.hpp"

namespace platform::gtk {

class Closing {
 public:
  // `window` shows `view`; both must outlive this object.
  Closing(GtkWindow* window, WebKitWebView* view);
  Closing(const Closing&) = delete;
  Closing& operator=(const Closing&) = delete;

  // Asks the shown page whether it may be left; the window closes only
  // when the page lets it.
  void try_close();
  // Whether the page has agreed to be left: the window takes no more
  // requests.
  bool closing() const { return closing_; }
  // The window shows `view` from now on. A page that was asked whether it
  // may be left and went before it said leaves the question to `view`.
  void follow(WebKitWebView* view);

 private:
  void close_soon();
  static gboolean on_close_request(GtkWindow* window, Closing* self);
  static void on_web_view_close(WebKitWebView* view, Closing* self);
  static gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, Closing* self);

  GtkWindow* window_;
  WebKitWebView* view_ = nullptr;
  // Set once the page has agreed to be left: the next close request of the
  // window goes through.
  bool closing_ = false;
  // Set while the shown page is asked whether it may be left and has not
  // agreed; it may also have refused.
  bool asked_ = false;
  SignalGuard close_request_;
  std::vector<SignalGuard> view_signals_;
};

}  // namespace platform::gtk
