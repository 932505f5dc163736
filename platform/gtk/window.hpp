#pragma once

// A shell window of the GTK backend: a GtkApplicationWindow showing one
// web view (page_view.hpp) at a time, with the parts that serve the shown
// view (find bar, printing) and, while the window waits to hand its first
// page over, a standby view (standby_view.hpp).

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browsing.hpp"
#include "find_bar.hpp"
#include "gobject.hpp"
#include "keyboard_focus.hpp"
#include "page_view.hpp"
#include "platform/app.hpp"
#include "print_flow.hpp"
#include "standby_view.hpp"

namespace platform::gtk {

class ShellWindow;

// What a window needs of the application that makes it; everything in it
// outlives the window.
struct WindowContext {
  // The command channel's application and handler.
  App& app;
  const CommandHandler& commands;
  GtkApplication* application;
  WebKitWebContext* web_context;
  WebKitNetworkSession* network_session;
  // The manifest's asset scheme word, which the web context serves.
  std::string_view asset_scheme;
  // The window icon, or null.
  GdkTexture* icon;
  // Whether pages are drawn without OpenGL (choose_renderer's answer).
  bool software_gl;
  // Whether the machine has the processors to start a window's web
  // processes side by side (starts_processes_side_by_side).
  bool side_by_side;
  // Runs whenever the window has finished loading a page.
  std::function<void(GtkWidget* window)> page_finished;
  // Runs whenever the history of a window's shown view may have changed.
  std::function<void()> history_changed;
  // Runs when GTK destroys the window; the window object may go then.
  std::function<void(ShellWindow* window)> destroyed;
};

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
  // Asks the page whether it may be left (its beforeunload prompt); the
  // window closes only when the page lets it.
  void try_close();
  void go_back();
  void go_forward();
  // Whether go_back and go_forward would do anything.
  bool can_go_back() const;
  bool can_go_forward() const;
  // One step in or out, or back to the actual size with nullopt. The level
  // belongs to this window's web view and lasts for the session.
  void zoom(std::optional<detail::ZoomStep> step);
  FindBar& find_bar() { return *find_bar_; }
  PrintFlow& printing() { return *printing_; }

 private:
  // Why a request cannot be carried out any more, if it cannot.
  Status usable() const;
  // Connects the window to the shown view's own signals.
  void attach_view();
  // Shows `next` in place of the shown view, which goes.
  void show_page(std::unique_ptr<PageView> next);
  // Loads `url` in the shown view for the program.
  void load(const url::Url& url);
  // Makes the standby view, beneath the shown one.
  void make_standby();
  // The window's pages stay in the shown view from now on.
  void end_hand_over();
  void page_finished();
  void close_soon();
  static gboolean on_close_request(GtkWindow* window, ShellWindow* self);
  static void on_web_view_close(WebKitWebView* view, ShellWindow* self);
  static void on_page_committed(WebKitWebView* view, WebKitLoadEvent event, ShellWindow* self);
  static gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog,
                                   ShellWindow* self);
  static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu,
                                  WebKitHitTestResult* hit, ShellWindow* self);
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                        ShellWindow* self);
  static void on_mouse_button(GtkGestureClick* gesture, int presses, double x, double y,
                              ShellWindow* self);
  static void on_history_changed(WebKitBackForwardList* list, WebKitBackForwardListItem* added,
                                 gpointer removed, ShellWindow* self);
  static void on_realize(GtkWidget* widget, ShellWindow* self);
  static void on_first_paint(GdkFrameClock* clock, ShellWindow* self);
  static void on_destroy(GtkWidget* widget, ShellWindow* self);

  WindowContext context_;
  WindowSettings settings_;
  // Owned by GTK's list of toplevels; valid until the window is destroyed,
  // which also destroys this object.
  GtkWindow* window_ = nullptr;
  // Holds the shown view and, beneath it, the standby view.
  GtkOverlay* pages_ = nullptr;
  // Set once the page has agreed to be left: the next close request of the
  // window goes through, and the window takes no more requests.
  bool closing_ = false;
  // Set while the shown page is asked whether it may be left and has not
  // agreed; it may also have refused.
  bool close_asked_ = false;
  std::unique_ptr<PageView> page_;
  std::unique_ptr<StandbyView> standby_;
  // Starts the standby view after the window's first frame.
  std::optional<SignalGuard> first_paint_;
  std::unique_ptr<FindBar> find_bar_;
  std::unique_ptr<PrintFlow> printing_;
  std::unique_ptr<KeyboardFocus> focus_;
  std::vector<SignalGuard> signals_;
  // The shown view's signals.
  std::vector<SignalGuard> view_signals_;
};

}  // namespace platform::gtk
