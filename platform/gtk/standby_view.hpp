#pragma once

// A window's standby view: a second web view with the window's settings
// that, as the window comes on screen, loads about:blank, which starts its
// web process while the first page loads; WebKit keeps the process for the
// view's first real navigation. A navigation the hand-over (hand_over.hpp)
// gives it is carried out there (after about:blank, if that is still
// loading), and the view is handed back once the new page has committed.
// A standby view whose about:blank has not loaded within a few seconds
// gives the navigation back.

#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <optional>

#include "gobject.hpp"
#include "page_view.hpp"
#include "sources.hpp"

namespace platform::gtk {

class StandbyView {
 public:
  // `show` gets the view once its page has committed; `finished` runs
  // whenever that view has finished loading a page; `give_back` gets a
  // navigation taken while about:blank was loading that it never loaded.
  // `show` and `give_back` may destroy this object. `settings` must
  // outlive this object.
  StandbyView(const WindowContext& context, const WindowSettings& settings,
              std::function<void(std::unique_ptr<PageView> view)> show,
              std::function<void()> finished,
              std::function<void(const url::Url& target)> give_back);
  StandbyView(const StandbyView&) = delete;
  StandbyView& operator=(const StandbyView&) = delete;

  // Loads about:blank, which starts the view's web process.
  void start();

  WebKitWebView* view() const { return page_->view(); }
  // The page the standby view reports it shows.
  std::optional<url::Url> page_url() const { return page_->page_url(); }
  // Whether the view can take a navigation: it is loading or done loading
  // about:blank and has taken none yet. Before start() it cannot.
  bool can_take() const { return (ready_ || blank_loaded_) && !taken_; }
  // Carries out a navigation to `target`, once about:blank has loaded;
  // only while the view can take one.
  void take(const url::Url& target);

 private:
  static void on_blank_loaded(WebKitWebView* view, WebKitLoadEvent event, StandbyView* self);
  // about:blank has loaded, or its process is gone.
  void blank_done();
  void carry_out(const url::Url& target);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, StandbyView* self);

  std::function<void(std::unique_ptr<PageView> view)> show_;
  std::function<void()> finished_;
  std::function<void(const url::Url& target)> give_back_;
  std::unique_ptr<PageView> page_;
  bool ready_ = false;
  bool taken_ = false;
  // A navigation taken while about:blank was still loading.
  std::optional<url::Url> waiting_;
  std::optional<SignalGuard> blank_loaded_;
  // Gives the waiting navigation back once about:blank takes too long.
  SourceGuard patience_;
  std::optional<SignalGuard> committed_;
};

}  // namespace platform::gtk
