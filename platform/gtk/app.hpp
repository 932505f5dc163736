#pragma once

// The GTK 4 / WebKitGTK 6.0 application behind platform::App. Everything in
// this backend runs on the main thread, inside the GLib main loop that
// GtkApplication runs.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "appearance.hpp"
#include "gobject.hpp"
#include "platform/app.hpp"
#include "window.hpp"

namespace platform::gtk {

class GtkShellApp final : public App {
 public:
  GtkShellApp(const Manifest& manifest, std::shared_ptr<StateRegistry> state,
              CommandHandler handler, url::Url asset_root, ThirdPartyCookies third_party_cookies,
              bool single_instance, bool service);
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
                         std::function<void()> on_click,
                         std::function<void(Status status)> done) override;
  Status open_url(std::string_view url) override;

  // Facilities, in the order the program added them.
  // Registers on the session bus; true when another copy is the primary
  // instance, after handing it this launch's arguments; an error when that
  // copy did not take them.
  Result<bool> forward_to_primary(const std::vector<std::string>& argv,
                                  const SingleInstance& settings);
  void enable_deep_links();
  void enable_notifications();
  void enable_url_opener() { url_opener_ = true; }

  // Runs the main loop; the setup hook runs once, when the loop is ready.
  int run(const std::vector<std::string>& argv, std::function<Status(App&)> setup);

  // Backend internals.
  GtkApplication* application() const { return application_.get(); }
  // The manifest's default window icon, or null when it has none.
  GdkTexture* window_icon() const { return window_icon_.get(); }
  // The web context of every window, which serves the asset scheme; made
  // when the application starts up.
  WebKitWebContext* web_context() const { return web_context_.get(); }
  // Whether the display's only OpenGL rasterises on the processor.
  bool software_gl() const { return software_gl_; }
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
  // `window` finished loading a page: the first time, the check of the URL
  // schemes' default handlers starts once the window has painted it.
  void first_page_shown(GtkWidget* window);
  // Versions, renderer, scheme registration and log file, as a text, and
  // the same put on the clipboard.
  std::string diagnostics() const;
  void copy_diagnostics();
  void set_log_file(std::string path) { log_file_ = std::move(path); }

 private:
  static int on_command_line(GApplication* application, GApplicationCommandLine* command_line,
                             GtkShellApp* self);
  static void on_startup(GApplication* application, GtkShellApp* self);
  static void on_activate(GApplication* application, GtkShellApp* self);
  static void on_open(GApplication* application, GFile** files, int count, const char* hint,
                      GtkShellApp* self);
  // How a launch reached this copy: a command line (this copy's own, or one
  // handed over by another copy), or the desktop's Activate or Open call.
  enum class Arrival { Launch, Activate, Open };
  // The first arrival runs the setup hook with its links as the launch
  // links. Later ones run the second-launch callback (a command line) or
  // the activate callback, then deliver their links to the listener.
  void arrive(Arrival kind, const std::vector<std::string>& argv, const std::string& cwd,
              std::vector<url::Url> links);
  void install_standard_actions();
  static void on_first_paint(GdkFrameClock* clock, GtkShellApp* self);
  void check_when_idle();
  void check_scheme_handlers();
  void scheme_handler_found(const std::string& scheme, GAppInfo* handler, const std::string& error);
  static void on_download_started(WebKitNetworkSession* session, WebKitDownload* download,
                                  GtkShellApp* self);
  static gboolean on_download_destination(WebKitDownload* download, const char* suggested_name,
                                          GtkShellApp* self);
  static void on_download_failed(WebKitDownload* download, GError* error, GtkShellApp* self);
  static void on_download_finished(WebKitDownload* download, GtkShellApp* self);

  const Manifest& manifest_;
  std::shared_ptr<StateRegistry> state_;
  CommandHandler handler_;
  url::Url asset_root_;
  ThirdPartyCookies third_party_cookies_;
  GObjectPtr<GtkApplication> application_;
  GObjectPtr<GdkTexture> window_icon_;
  GObjectPtr<WebKitWebContext> web_context_;
  GObjectPtr<WebKitNetworkSession> network_session_;
  std::vector<SignalGuard> signals_;
  std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> windows_;

  std::function<Status(App&)> setup_;
  bool ready_ = false;
  bool software_gl_ = false;
  int exit_status_ = 0;

  std::function<void(App&, const std::vector<std::string>&, const std::string&)> on_second_launch_;
  std::function<void(App&)> on_activate_;
  bool deep_links_ = false;
  std::vector<url::Url> launch_urls_;
  std::function<void(App&, const std::vector<url::Url>&)> deep_link_listener_;
  bool notifications_ = false;
  bool url_opener_ = false;

  bool scheme_check_started_ = false;
  // Waits for the paint of the first finished page, before the check.
  std::optional<SignalGuard> first_paint_;
  std::string scheme_status_ = "not checked yet";
  std::string log_file_;

  // Expires with the application, so that queued tasks no longer run.
  std::shared_ptr<void> alive_ = std::make_shared<int>(0);

  std::function<void(App&, std::string_view)> menu_listener_;
  // Paths of downloads in progress: a second download with the same name
  // must not pick the same free file before the first one has created it.
  std::set<std::string> downloads_in_progress_;
  std::optional<DesktopAppearance> appearance_;

  // Action names of the installed menu's command items, with their ids,
  // and the connections of those actions.
  std::map<std::string, std::string> menu_actions_;
  std::vector<SignalGuard> menu_signals_;
};

// Runs `task` on the main loop unless `alive` has expired by then; may be
// called from any thread.
void post_to_main(std::weak_ptr<void> alive, std::function<void()> task);

// Serves the manifest's packaged files on `app`'s web context.
void register_asset_scheme(GtkShellApp& app);
// Why GTK could not start: the display names from the environment, quoted
// as JSON strings since they are outside input.
std::string display_failure();

}  // namespace platform::gtk
