#pragma once

// A shell window of the GTK backend: a GtkApplicationWindow showing one
// web view (page_view.hpp) at a time, with the parts that serve the shown
// view (find bar, printing, closing, history steps and zoom) and, while the
// window waits to hand its first web page over, the hand-over
// (hand_over.hpp).

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "back_forward_zoom.hpp"
#include "closing.hpp"
#include "find_bar.hpp"
#include "gobject.hpp"
#include "hand_over.hpp"
#include "keyboard_focus.hpp"
#include "page_view.hpp"
#include "platform/app.hpp"
#include "print_flow.hpp"
#include "window_context.hpp"

namespace platform::gtk {

class ShellWindow final : public Window {
 public:
  ShellWindow(const WindowContext& context, WindowSettings settings, const url::Url& initial_url);
  ~ShellWindow() override;
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  // platform::Window. Each fails once the window is closing or gone;
  // navigate also fails for a URL the web view cannot load as a page.
  const std::string& label() const override { return settings_.label; }
  Status navigate(const url::Url& url) override;
  Status reload() override;
  Status unminimize() override;
  Status show() override;
  Status set_focus() override;

  GtkWindow* gtk_window() const { return window_; }
  // The view the window shows.
  WebKitWebView* web_view() const { return page_->view(); }
  // Whether `view` is the shown view or the standby view of this window.
  bool owns_view(WebKitWebView* view) const;
  const WebViewHandlers& handlers() const { return settings_.handlers; }
  // The page the web view reports it shows; nullopt before the first load.
  std::optional<url::Url> page_url() const { return page_->page_url(); }
  // The same for `view`, the shown view or the standby view, whose page
  // may be on its way in.
  std::optional<url::Url> page_url_of(WebKitWebView* view) const;

  // Browsing actions of the window's menu items and keys.
  void try_close() { closing_->try_close(); }
  BackForwardZoom& steps() { return *steps_; }
  FindBar& find_bar() { return *find_bar_; }
  PrintFlow& printing() { return *printing_; }

 private:
  // Why a request cannot be carried out any more, if it cannot.
  Status usable() const;
  // Connects the window's parts to the shown view's page.
  void attach_view();
  // Shows `next` in place of the shown view, which goes.
  void show_page(std::unique_ptr<PageView> next);
  // The window's pages stay in the shown view from now on.
  void end_hand_over() { hand_over_.reset(); }
  void page_finished();
  static void on_realize(GtkWidget* widget, ShellWindow* self);
  static void on_destroy(GtkWidget* widget, ShellWindow* self);

  WindowContext context_;
  WindowSettings settings_;
  // Owned by GTK's list of toplevels; valid until the window is destroyed,
  // which also destroys this object.
  GtkWindow* window_ = nullptr;
  // Holds the shown view and, beneath it, the standby view.
  GtkOverlay* pages_ = nullptr;
  std::unique_ptr<PageView> page_;
  std::unique_ptr<HandOver> hand_over_;
  std::unique_ptr<FindBar> find_bar_;
  std::unique_ptr<PrintFlow> printing_;
  std::unique_ptr<KeyboardFocus> focus_;
  std::unique_ptr<Closing> closing_;
  std::unique_ptr<BackForwardZoom> steps_;
  std::vector<SignalGuard> signals_;
  // The shown view's rules: its context menu and its permission requests.
  std::vector<SignalGuard> view_rules_;
};

}  // namespace platform::gtk
