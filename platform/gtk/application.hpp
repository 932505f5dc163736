#pragma once

// The GTK 4 / WebKitGTK 6.0 application behind platform::App: its windows
// by label and the parts it is made of (arrivals, menu, notifications,
// downloads, the asset scheme). Everything in this backend runs on the main
// thread, inside the GLib main loop that GtkApplication runs.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_menu.hpp"
#include "appearance.hpp"
#include "arrivals.hpp"
#include "asset_handler.hpp"
#include "diagnostics.hpp"
#include "downloads.hpp"
#include "gobject.hpp"
#include "notifier.hpp"
#include "platform/app.hpp"
#include "scheme_check.hpp"
#include "screen_reader.hpp"
#include "standard_items.hpp"
#include "window.hpp"

namespace platform::gtk {

class GtkShellApp final : public App {
 public:
  // As a bus-activated `service` the copy gets no command line: its first
  // arrival is the desktop's Open or Activate call that started it.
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
  Status set_menu(const Menu& menu) override { return menu_.install(menu); }
  void on_menu_event(std::function<void(App& app, std::string_view id)> listener) override {
    menu_.on_event(std::move(listener));
  }
  Result<std::vector<url::Url>> deep_link_launch_urls() override { return arrivals_.launch_urls(); }
  void on_deep_link_urls(
      std::function<void(App& app, const std::vector<url::Url>& urls)> listener) override {
    arrivals_.on_deep_links(std::move(listener));
  }
  void show_notification(std::string_view title, std::string_view body,
                         std::function<void()> on_click,
                         std::function<void(Status status)> done) override {
    notifier_.show(title, body, std::move(on_click), std::move(done));
  }
  Status open_url(std::string_view url) override;

  // Facilities, in the order the program added them.
  // Registers on the session bus; true when another copy is the primary
  // instance, after handing it this launch's arguments; an error when that
  // copy did not take them.
  Result<bool> forward_to_primary(const std::vector<std::string>& argv,
                                  const SingleInstance& settings);
  void enable_deep_links() { arrivals_.enable_deep_links(); }
  void enable_notifications() { notifier_.enable(); }
  void enable_url_opener() { url_opener_ = true; }
  void set_log_file(std::string path) { diagnostics_.set_log_file(std::move(path)); }

  // Runs the main loop; the setup hook runs once, when the loop is ready.
  int run(const std::vector<std::string>& argv, std::function<Status(App&)> setup);

  // Backend internals.
  GtkApplication* application() const { return application_.get(); }
  // The web context of every window, which serves the asset scheme; made
  // when the application starts up.
  WebKitWebContext* web_context() const { return web_context_.get(); }
  WebKitNetworkSession* network_session() const { return network_session_.get(); }
  // Whether the display's only OpenGL rasterises on the processor.
  bool software_gl() const { return software_gl_; }

 private:
  static void on_startup(GApplication* application, GtkShellApp* self);
  ShellWindow* window_for_view(WebKitWebView* view) const;
  ShellWindow* active_window() const;
  void forget_window(ShellWindow* window);
  // `window` has loaded a page in its top frame: with a screen reader
  // running, the page's focus goes to its document (document_focus.hpp).
  void page_loaded(GtkWidget* window);
  // Asks every window's page whether it may be left; the program ends when
  // the last window has closed.
  void quit();

  const Manifest& manifest_;
  std::shared_ptr<StateRegistry> state_;
  CommandHandler handler_;
  url::Url asset_root_;
  ThirdPartyCookies third_party_cookies_;
  GObjectPtr<GtkApplication> application_;
  SignalGuard startup_;
  Arrivals arrivals_;
  AppMenu menu_;
  Notifier notifier_;
  SchemeCheck scheme_check_;
  Diagnostics diagnostics_;
  bool url_opener_ = false;

  // Made when the application starts up.
  bool software_gl_ = false;
  bool side_by_side_ = false;
  GObjectPtr<GdkTexture> window_icon_;
  GObjectPtr<WebKitWebContext> web_context_;
  GObjectPtr<WebKitNetworkSession> network_session_;
  std::optional<AssetHandler> assets_;
  std::optional<StandardItems> standard_items_;
  std::optional<DesktopAppearance> appearance_;
  std::optional<Downloads> downloads_;
  std::optional<ScreenReader> screen_reader_;
  std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> windows_;

  // Expires with the application, so that queued tasks no longer run.
  std::shared_ptr<void> alive_ = std::make_shared<int>(0);
};

}  // namespace platform::gtk
