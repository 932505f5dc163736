#pragma once

// A window's hand-over of its first web page. A window that opens on a
// packaged page lays a standby view (standby_view.hpp) beneath the shown
// view and starts it as the window comes on screen. When the packaged page
// leaves for the web and the program allows it, the navigation is carried
// out in the standby view, and once that page has committed the standby
// view takes the shown view's place. The hand-over owns the second view,
// when it starts and when it is shown, so whatever else is to be loaded
// there before it is shown belongs here too. It ends with the swap, or as
// soon as the window's pages stay in the shown view.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <optional>

#include "gobject.hpp"
#include "page_view.hpp"
#include "standby_view.hpp"
#include "window_context.hpp"

namespace platform::gtk {

class HandOver {
 public:
  // What the hand-over needs of its window. Each may destroy this object
  // but `finished`.
  struct Window {
    // Takes `next` as the shown page, once it lies in the shown one's
    // place; the window's parts follow it, and the page it replaces goes.
    std::function<void(std::unique_ptr<PageView> next)> shown;
    // Runs whenever the standby view has finished loading a page.
    std::function<void()> finished;
    // Carries out in the shown view a navigation the standby view never
    // got ready for.
    std::function<void(const url::Url& target)> in_place;
    // The hand-over is over without a swap: the window lets it go.
    std::function<void()> ended;
  };

  // `pages` shows `shown` over the standby view from now on; `settings`
  // and `shown` must outlive this object.
  HandOver(const WindowContext& context, const WindowSettings& settings, GtkOverlay* pages,
           PageView& shown, Window window);
  HandOver(const HandOver&) = delete;
  HandOver& operator=(const HandOver&) = delete;
  ~HandOver();

  // The window has been realised: the standby view starts now or after
  // its first frame.
  void realized(GtkWidget* window);
  // Whether the shown page's top-frame navigation to `target` is handed
  // over: from a packaged page to the web, while the standby view can take
  // it; and carrying it out.
  bool wanted(const url::Url& target) const;
  void take(const url::Url& target);
  WebKitWebView* standby_view() const { return standby_.view(); }
  std::optional<url::Url> standby_page_url() const { return standby_.page_url(); }

 private:
  void swap(std::unique_ptr<PageView> next);
  // Whether the shown view shows a packaged page.
  bool shows_packaged_page() const;
  static void on_first_paint(GdkFrameClock* clock, HandOver* self);
  static void on_shown_committed(WebKitWebView* view, WebKitLoadEvent event, HandOver* self);

  std::string_view asset_scheme_;
  // Whether the standby view's process may start beside the first page's.
  bool side_by_side_;
  // Held, so that a hand-over outliving its window (ended as the window is
  // destroyed) still reaches a live object.
  GObjectPtr<GtkOverlay> pages_;
  PageView& shown_;
  Window window_;
  StandbyView standby_;
  // Starts the standby view after the window's first frame.
  std::optional<SignalGuard> first_paint_;
  SignalGuard shown_committed_;
  // Set once the standby view lies in the shown one's place.
  bool swapped_ = false;
};

}  // namespace platform::gtk
