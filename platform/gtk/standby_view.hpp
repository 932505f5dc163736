#pragma once

// A window's standby view. A window that opens on a page of the asset
// scheme makes a second web view with its widgets and, as the window comes
// on screen, has it load about:blank, which starts that view's web process
// while the first page loads; WebKit keeps the process for the view's first
// real navigation. When the page on the asset scheme then sends the top
// frame to an http(s) page, and the program allows it, the navigation is
// carried out in the standby view (after about:blank, if that is still
// loading), and the window shows that view once the new page has committed.
// A standby view whose about:blank has not loaded within a few seconds
// gives the navigation back to the window.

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
  // Whether a top-frame navigation from the page `from` to `target` is a
  // hand-over: `from` on the asset scheme, `target` http(s), and the view
  // loading or done loading about:blank. Before start() the page leaves in
  // place.
  bool wanted(const std::optional<url::Url>& from, const url::Url& target) const;
  // Carries out a navigation to `target` that was wanted just now in the
  // standby view, once about:blank has loaded.
  void take(const url::Url& target);

 private:
  static void on_blank_loaded(WebKitWebView* view, WebKitLoadEvent event, StandbyView* self);
  // about:blank has loaded, or its process is gone.
  void blank_done();
  void carry_out(const url::Url& target);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, StandbyView* self);

  std::string_view asset_scheme_;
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
