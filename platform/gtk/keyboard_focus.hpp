#pragma once

// Where a window's keyboard focus goes when GTK 4.8 would leave it stranded:
// on the menu bar after one of its menus closed, or on WebKit's hidden text
// view after Tab left the page.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <vector>

#include "find_bar.hpp"
#include "gobject.hpp"

namespace platform::gtk {

class KeyboardFocus {
 public:
  // Watches `window`; `view` and `find_bar` belong to it and must outlive
  // this object.
  KeyboardFocus(GtkWindow* window, WebKitWebView* view, FindBar& find_bar);
  KeyboardFocus(const KeyboardFocus&) = delete;
  KeyboardFocus& operator=(const KeyboardFocus&) = delete;

  // Gives the focus back to `view` from now on, the one the window shows
  // now; the same rule for its lifetime holds.
  void follow(WebKitWebView* view) { view_ = view; }

 private:
  static void on_focus_moved(GtkWindow* window, GParamSpec* property, KeyboardFocus* self);
  static gboolean on_key_pressed(GtkEventControllerKey* controller, guint key, guint code,
                                 GdkModifierType state, KeyboardFocus* self);
  void leave_closed_menu_bar();

  GtkWindow* window_;
  WebKitWebView* view_;
  FindBar& find_bar_;
  // Whether the find bar's entry had the keyboard focus last, before the
  // menu bar took it.
  bool find_had_focus_ = false;
  // Whether the last key pressed in the window was Tab or Shift+Tab.
  bool after_tab_ = false;
  std::vector<SignalGuard> signals_;
  // Expires with this object, for the checks made once GTK is done.
  std::shared_ptr<void> alive_ = std::make_shared<int>(0);
};

}  // namespace platform::gtk
