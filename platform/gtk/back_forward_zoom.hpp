#pragma once

// The shown page's history steps and zoom: back and forward from the menu,
// the keys and a mouse's back and forward buttons, which never reach the
// entry the view keeps out of reach; the zoom level, which belongs to the
// window and lasts for the session; and the word to whoever shows whether
// a step is possible.

#include <webkit/webkit.h>

#include <functional>
#include <optional>
#include <vector>

#include "browsing.hpp"
#include "gobject.hpp"
#include "page_view.hpp"

namespace platform::gtk {

class BackForwardZoom {
 public:
  // `history_changed` runs whenever the shown page's history may have
  // changed. `page` must outlive this object, or the page it follows.
  BackForwardZoom(PageView& page, std::function<void()> history_changed);
  BackForwardZoom(const BackForwardZoom&) = delete;
  BackForwardZoom& operator=(const BackForwardZoom&) = delete;

  void go_back();
  void go_forward();
  // Whether go_back and go_forward would do anything.
  bool can_go_back() const;
  bool can_go_forward() const;
  // One step in or out, or back to the actual size with nullopt.
  void zoom(std::optional<detail::ZoomStep> step);
  // The window shows `page` from now on, at the zoom level of `before`.
  void follow(PageView& page, WebKitWebView* before);

 private:
  void attach();
  static void on_history_changed(WebKitBackForwardList* list, WebKitBackForwardListItem* added,
                                 gpointer removed, BackForwardZoom* self);
  static void on_mouse_button(GtkGestureClick* gesture, int presses, double x, double y,
                              BackForwardZoom* self);

  PageView* page_;
  std::function<void()> history_changed_;
  std::vector<SignalGuard> signals_;
};

}  // namespace platform::gtk
