#pragma once

// One web view of a window with what belongs to that view alone: its page
// scripts and command channel (each view its own content manager and
// secret) and, once the view carries the window's pages, its navigation
// decisions and load reports.

#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "gobject.hpp"
#include "navigation_decisions.hpp"
#include "page_loads.hpp"
#include "page_scripts.hpp"

namespace platform::gtk {

struct WindowContext;

class PageView {
 public:
  // A view made with the window's settings; `settings` must outlive it.
  PageView(const WindowContext& context, const WindowSettings& settings);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  WebKitWebView* view() const { return view_.get(); }
  // The page the web view reports it shows; nullopt before the first load.
  std::optional<url::Url> page_url() const { return shown_page_url(view()); }
  // From now on the view's navigations go to the window's handlers and its
  // loads are reported under the window's label; `finished` runs whenever
  // a page has finished loading, `hand_over` as NavigationDecisions says.
  void carry_pages(std::function<void()> finished, NavigationDecisions::HandOver hand_over = {});
  NavigationDecisions& decisions() { return *decisions_; }
  // `ended` runs once if the view's web process ends while the view
  // carries no pages yet; once it does, its load reports tell the program.
  void before_pages_when_process_ends(std::function<void()> ended) {
    process_ended_ = std::move(ended);
  }

 private:
  // The one place that hears of the end of the view's web process.
  static void on_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               PageView* self);

  const WindowSettings& settings_;
  // The asset scheme's word, whose pages' frames never load the web.
  std::string_view asset_scheme_;
  GObjectPtr<WebKitWebView> view_;
  std::unique_ptr<PageScripts> scripts_;
  std::unique_ptr<NavigationDecisions> decisions_;
  std::unique_ptr<PageLoads> loads_;
  std::function<void()> process_ended_;
  std::optional<SignalGuard> process_end_;
};

}  // namespace platform::gtk
