#pragma once

// A shell window of the GTK backend: a GtkApplicationWindow holding one
// WebKitWebView, its command channel and its handlers.

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "browsing.hpp"
#include "gobject.hpp"
#include "platform/window.hpp"

namespace platform::gtk {

class GtkShellApp;

// One shell window: a GtkApplicationWindow holding one WebKitWebView.
class ShellWindow final : public Window {
 public:
  ShellWindow(GtkShellApp& app, WindowSettings settings, const url::Url& initial_url);
  ~ShellWindow() override;
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  const std::string& label() const override { return settings_.label; }
  Status navigate(const url::Url& url) override;
  Status reload() override;
  Status unminimize() override;
  Status show() override;
  Status set_focus() override;

  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  const WebViewHandlers& handlers() const { return settings_.handlers; }

  // Browsing actions of the window's menu items and keys.
  // Asks the page whether it may be left (its beforeunload prompt); the
  // window closes only when the page lets it.
  void try_close();
  void go_back();
  void go_forward();
  // One step in or out, or back to the actual size with nullopt. The level
  // belongs to this window's web view and lasts for the session.
  void zoom(std::optional<detail::ZoomStep> step);
  void show_find_bar();
  void find_again(bool backwards);
  void print();
  // The page the web view reports it shows, parsed; nullopt before the
  // first load or for a URI the parser rejects.
  std::optional<url::Url> page_url() const;

 private:
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, ShellWindow* self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, const char* uri,
                                 GError* error, ShellWindow* self);
  static gboolean on_load_failed_with_tls(WebKitWebView* view, const char* uri,
                                          GTlsCertificate* certificate, GTlsCertificateFlags errors,
                                          ShellWindow* self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action,
                              ShellWindow* self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, ShellWindow* self);
  static void on_web_process_terminated(WebKitWebView* view,
                                        WebKitWebProcessTerminationReason reason,
                                        ShellWindow* self);
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* message,
                                    WebKitScriptMessageReply* reply, ShellWindow* self);
  static void on_subframe_link(WebKitUserContentManager* manager, JSCValue* message,
                               ShellWindow* self);
  static void on_destroy(GtkWidget* widget, ShellWindow* self);
  static void on_realize(GtkWidget* widget, ShellWindow* self);
  Frame frame_of(WebKitNavigationAction* action) const;
  static bool may_ask_for_frame(WebKitNavigationAction* action);
  // Asks the top document whether one of its frames loads the request's
  // URL, then applies the program's verdict to the held `decision`.
  void ask_for_frame(GObjectPtr<WebKitPolicyDecision> decision, NavigationRequest request);
  void decide_on_response(const std::string& uri);
  gboolean decide_response(WebKitResponsePolicyDecision* decision);
  gboolean report_load_failure(const char* uri, LoadFailure failure);
  static gboolean on_close_request(GtkWindow* window, ShellWindow* self);
  static void on_web_view_close(WebKitWebView* view, ShellWindow* self);
  static gboolean on_print_request(WebKitWebView* view, WebKitPrintOperation* operation,
                                   ShellWindow* self);
  static gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog,
                                   ShellWindow* self);
  static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu,
                                  WebKitHitTestResult* hit, ShellWindow* self);
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                        ShellWindow* self);
  static void on_download_link(WebKitUserContentManager* manager, JSCValue* message,
                               ShellWindow* self);
  static void on_mouse_button(GtkGestureClick* gesture, int presses, double x, double y,
                              ShellWindow* self);
  void close_soon();
  static void on_print_response(GtkDialog* dialog, int response, ShellWindow* self);
  void build_find_bar(GtkWidget* column);
  static void on_find_changed(GtkSearchEntry* entry, ShellWindow* self);
  static void on_find_next(GtkSearchEntry* entry, ShellWindow* self);
  static void on_find_previous(GtkSearchEntry* entry, ShellWindow* self);
  static void on_find_next_clicked(GtkButton* button, ShellWindow* self);
  static void on_find_previous_clicked(GtkButton* button, ShellWindow* self);
  static void on_find_stopped(GtkSearchEntry* entry, ShellWindow* self);
  static void on_find_bar_shown(GObject* bar, GParamSpec* property, ShellWindow* self);
  static void on_matches_counted(WebKitFindController* controller, guint count, ShellWindow* self);
  static void on_text_not_found(WebKitFindController* controller, ShellWindow* self);

  GtkShellApp& app_;
  WindowSettings settings_;
  // The command channel's secret for this window, known only to the entry
  // script in the top frame of its pages.
  std::string secret_;
  GObjectPtr<WebKitUserContentManager> content_manager_;
  // Owned by GTK's list of toplevels; valid until the window is destroyed,
  // which also destroys this object.
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // The origin of the document the top frame shows, as of its last commit.
  std::string committed_origin_;
  // Navigations whose verdict waits for their response, by URL.
  std::multiset<std::string> awaiting_response_;
  // The find bar's widgets, children of the window.
  GtkSearchBar* find_bar_ = nullptr;
  GtkSearchEntry* find_entry_ = nullptr;
  GtkLabel* find_matches_ = nullptr;
  // Set once the page has agreed to be left: the next close request of the
  // window goes through.
  bool close_confirmed_ = false;
  // The blob: or data: URL of a download link the top frame's page just
  // followed; its navigation is a download, not a page load.
  std::string download_link_;
  // The print settings the user chose last in this window.
  GObjectPtr<GtkPrintSettings> print_settings_;
  // The open print dialog and the watch for its answer; both go when it
  // is answered.
  GObjectPtr<GtkWindow> print_dialog_;
  std::optional<SignalGuard> print_response_;
  std::vector<SignalGuard> signals_;
  // Expires with the window, for answers that arrive after it.
  std::shared_ptr<void> alive_ = std::make_shared<int>(0);
};

}  // namespace platform::gtk
