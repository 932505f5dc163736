#pragma once

// The GTK 4 / WebKitGTK 6.0 application behind platform::App. Everything in
// this backend runs on the main thread, inside the GLib main loop that
// GtkApplication runs.

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "browsing.hpp"
#include "gobject.hpp"
#include "platform/app.hpp"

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
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, const char* uri,
                                 GError* error, gpointer self);
  static gboolean on_load_failed_with_tls(WebKitWebView* view, const char* uri,
                                          GTlsCertificate* certificate, GTlsCertificateFlags errors,
                                          gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view,
                                        WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static void on_subframe_link(WebKitUserContentManager* manager, JSCValue* message, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static void on_realize(GtkWidget* widget, gpointer self);
  Frame frame_of(WebKitNavigationAction* action) const;
  gboolean decide_response(WebKitResponsePolicyDecision* decision);
  gboolean report_load_failure(const char* uri, LoadFailure failure);
  static gboolean on_close_request(GtkWindow* window, gpointer self);
  static void on_web_view_close(WebKitWebView* view, gpointer self);
  static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu,
                                  WebKitHitTestResult* hit, gpointer self);
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                        gpointer self);
  static void on_download_link(WebKitUserContentManager* manager, JSCValue* message, gpointer self);
  static void on_mouse_button(GtkGestureClick* gesture, int presses, double x, double y,
                              gpointer self);
  void close_soon();
  static void on_print_response(GtkDialog* dialog, int response, gpointer self);
  void build_find_bar(GtkWidget* column);
  static void on_find_changed(GtkSearchEntry* entry, gpointer self);
  static void on_find_next(GtkSearchEntry* entry, gpointer self);
  static void on_find_previous(GtkSearchEntry* entry, gpointer self);
  static void on_find_stopped(GtkSearchEntry* entry, gpointer self);
  static void on_find_bar_shown(GObject* bar, GParamSpec* property, gpointer self);
  static void on_matches_counted(WebKitFindController* controller, guint count, gpointer self);
  static void on_text_not_found(WebKitFindController* controller, gpointer self);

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
  // The open print dialog's answer; replaced by the next dialog.
  std::optional<SignalGuard> print_response_;
  std::vector<SignalGuard> signals_;
};

// Follows the desktop's light or dark preference for the life of the
// object; see appearance.cpp.
class DesktopAppearance {
 public:
  DesktopAppearance();
  ~DesktopAppearance();
  DesktopAppearance(const DesktopAppearance&) = delete;
  DesktopAppearance& operator=(const DesktopAppearance&) = delete;

 private:
  GObjectPtr<GDBusConnection> bus_;
  guint subscription_ = 0;
};

class GtkShellApp final : public App {
 public:
  GtkShellApp(const Manifest& manifest, std::shared_ptr<StateRegistry> state,
              CommandHandler handler, url::Url asset_root, bool single_instance, bool service);
  ~GtkShellApp() override;
  GtkShellApp(const GtkShellApp&) = delete;
  GtkShellApp& operator=(const GtkShellApp&) = delete;

  // platform::App
  const Manifest& manifest() const override { return manifest_; }
  StateRegistry& state() override { return *state_; }
  Window* get_window(std::string_view label) override;
  Result<Window*> create_window(WindowSettings settings) override;
  const url::Url& asset_root() const override { return asset_root_; }
  void spawn(std::function<void()> task) override;
  Status set_menu(const Menu& menu) override;
  void on_menu_event(std::function<void(App& app, std::string_view id)> listener) override;
  Result<std::vector<url::Url>> deep_link_launch_urls() override;
  void on_deep_link_urls(
      std::function<void(App& app, const std::vector<url::Url>& urls)> listener) override;
  void show_notification(std::string_view title, std::string_view body,
                         std::string_view window_label,
                         std::function<void(Status status)> done) override;
  Status open_url(std::string_view url) override;

  // Facilities, in the order the program added them.
  // Registers on the session bus; true when another copy is the primary
  // instance, after handing it this launch's arguments.
  bool forward_to_primary(const std::vector<std::string>& argv, const SingleInstance& settings);
  void enable_deep_links();
  void enable_notifications();
  void enable_url_opener() { url_opener_ = true; }

  // Runs the main loop; the setup hook runs once, when the loop is ready.
  int run(const std::vector<std::string>& argv, std::function<Status(App&)> setup);

  // Backend internals.
  GtkApplication* application() const { return application_.get(); }
  // The manifest's default window icon, or null when it has none.
  GdkTexture* window_icon() const { return window_icon_.get(); }
  // The one network session of every window: cookies, local storage,
  // IndexedDB and the HTTP cache on disk, so that they outlive the process.
  WebKitNetworkSession* network_session();
  ShellWindow* window_for_view(WebKitWebView* view) const;
  ShellWindow* active_window() const;
  void forget_window(ShellWindow* window);
  // Asks every window's page whether it may be left; the program ends when
  // the last window has closed.
  void quit();
  void dispatch_menu_action(const char* action);
  const CommandHandler& command_handler() const { return handler_; }
  // A window finished loading a page: the first time, the check of the URL
  // schemes' default handlers starts, after the start's critical path.
  void first_page_shown();
  // Versions, renderer, scheme registration and log file, as a text, and
  // the same put on the clipboard.
  std::string diagnostics() const;
  void copy_diagnostics();
  void set_log_file(std::string path) { log_file_ = std::move(path); }

  // The running application, for callbacks that get no user data of ours
  // (the asset scheme is registered once per process on the shared web
  // context).
  static GtkShellApp* current();

 private:
  static int on_command_line(GApplication* application, GApplicationCommandLine* command_line,
                             gpointer self);
  static void on_startup(GApplication* application, gpointer self);
  static void on_activate(GApplication* application, gpointer self);
  static void on_open(GApplication* application, GFile** files, int count, const char* hint,
                      gpointer self);
  // How a launch reached this copy: a command line (this copy's own, or one
  // handed over by another copy), or the desktop's Activate or Open call.
  enum class Arrival { Launch, Activate, Open };
  // The first arrival runs the setup hook with its links as the launch
  // links. Later ones run the second-launch callback (a command line) or
  // the activate callback, then deliver their links to the listener.
  void arrive(Arrival kind, const std::vector<std::string>& argv, const std::string& cwd,
              std::vector<url::Url> links);
  void install_standard_actions();
  // Un-minimises, shows and focuses the window, if it still exists.
  void bring_forward(std::string_view label);
  void check_scheme_handlers();
  void scheme_handler_found(const std::string& scheme, GAppInfo* handler, const std::string& error);
  static void on_download_started(WebKitNetworkSession* session, WebKitDownload* download,
                                  gpointer self);
  static gboolean on_download_destination(WebKitDownload* download, const char* suggested_name,
                                          gpointer self);
  static void on_download_failed(WebKitDownload* download, GError* error, gpointer self);
  static void on_download_finished(WebKitDownload* download, gpointer self);
  std::vector<url::Url> deep_links_in(const std::vector<std::string>& argv) const;

  const Manifest& manifest_;
  std::shared_ptr<StateRegistry> state_;
  CommandHandler handler_;
  url::Url asset_root_;
  GObjectPtr<GtkApplication> application_;
  GObjectPtr<GdkTexture> window_icon_;
  GObjectPtr<WebKitNetworkSession> network_session_;
  std::vector<SignalGuard> signals_;
  std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> windows_;

  std::function<Status(App&)> setup_;
  bool ready_ = false;
  int exit_status_ = 0;

  std::function<void(App&, const std::vector<std::string>&, const std::string&)> on_second_launch_;
  std::function<void(App&)> on_activate_;
  bool deep_links_ = false;
  std::vector<url::Url> launch_urls_;
  std::function<void(App&, const std::vector<url::Url>&)> deep_link_listener_;
  bool notifications_ = false;
  bool url_opener_ = false;

  bool scheme_check_started_ = false;
  std::string scheme_status_ = "not checked yet";
  std::string log_file_;

  // Expires with the application, so that queued tasks no longer run.
  std::shared_ptr<void> alive_ = std::make_shared<int>(0);

  std::function<void(App&, std::string_view)> menu_listener_;
  // Paths of downloads in progress: a second download with the same name
  // must not pick the same free file before the first one has created it.
  std::set<std::string> downloads_in_progress_;
  std::optional<DesktopAppearance> appearance_;

  // Action names of the installed menu's command items, with their ids.
  std::map<std::string, std::string> menu_actions_;
};

// Runs `task` on the main loop unless `alive` has expired by then; may be
// called from any thread.
void post_to_main(std::weak_ptr<void> alive, std::function<void()> task);

// Pieces defined in their own files.
// The top frame's watch over download links whose URL only the page can
// load (blob: and data:), and the message handler it reports them to.
std::string download_link_script(std::string_view secret);
inline constexpr const char* kDownloadLinkHandlerName = "webshellDownloadLink";
// Removes the context menu items that would open another window, save a
// linked file past the download rules, or (without the inspector) inspect
// the page.
void drop_unwanted_menu_items(WebKitContextMenu* menu, bool inspector);
// Whether this build lets the web inspector open.
bool inspector_enabled();
std::string content_security_policy(const Manifest& manifest);
void register_asset_scheme(const Manifest& manifest);
void route_glib_logs();
// Why GTK could not start: the display names from the environment, quoted
// as JSON strings since they are outside input.
std::string display_failure();

}  // namespace platform::gtk
