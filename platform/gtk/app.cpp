// The application: Builder::run, the GtkApplication behind platform::App,
// its facilities and its detached tasks.

#include "app.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "glib_log.hpp"
#include "launch.hpp"
#include "log_facility.hpp"
#include "performance.hpp"
#include "platform/assets.hpp"
#include "platform/gtk/desktop.hpp"
#include "platform/log.hpp"
#include "portal.hpp"

namespace platform::gtk {
namespace {

constexpr std::string_view kLogTarget = "platform::app";

// The switch that the session bus's service file starts the program with,
// when the desktop activates it to open links or show itself.
constexpr std::string_view kServiceSwitch = "--gapplication-service";

// The process's own arguments, as the kernel recorded them, so that the
// program need not pass argc/argv through its entry.
std::vector<std::string> process_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> argv;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    argv.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return argv;
}

// GLib wants a NULL-terminated char* array that outlives the call.
struct ArgvView {
  explicit ArgvView(const std::vector<std::string>& argv) {
    for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(pointers.size()) - 1; }
  char** argv() { return pointers.data(); }
  std::vector<char*> pointers;
};

// The GtkApplication behind every GtkShellApp. GTK's own start-up ends the
// process when it cannot open a display, and a primary copy starts up while
// it registers on the session bus, before the builder could look for a
// display itself. This class looks first and, when there is none, records it
// and leaves GTK's part of the start-up out; the builder then reports the
// failure as an error.
struct ShellApplication {
  GtkApplication parent;
  gboolean display_failed;
};
struct ShellApplicationClass {
  GtkApplicationClass parent_class;
};
G_DEFINE_TYPE(ShellApplication, shell_application, GTK_TYPE_APPLICATION)

void shell_application_startup(GApplication* application) {
  if (gtk_init_check()) {
    // GTK's part waits on the desktop portal; a silent one is kept out of it.
    const SilentPortalGuard portal(g_application_get_dbus_connection(application));
    G_APPLICATION_CLASS(shell_application_parent_class)->startup(application);
    return;
  }
  reinterpret_cast<ShellApplication*>(application)->display_failed = TRUE;
  // GApplication's own step still runs: GLib insists on it for every start-up.
  G_APPLICATION_CLASS(g_type_class_peek(G_TYPE_APPLICATION))->startup(application);
}

void shell_application_class_init(ShellApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->startup = shell_application_startup;
}

void shell_application_init(ShellApplication* self) { self->display_failed = FALSE; }

bool display_failed(GtkApplication* application) {
  return reinterpret_cast<ShellApplication*>(application)->display_failed == TRUE;
}

// The facilities' steps on this backend.
class FacilitySteps final : public detail::FacilitySteps {
 public:
  FacilitySteps(GtkShellApp& app, const std::vector<std::string>& argv) : app_(app), argv_(argv) {}

  Result<bool> hand_over_to_primary(const SingleInstance& settings) override {
    return app_.forward_to_primary(argv_, settings);
  }
  void enable_deep_links() override { app_.enable_deep_links(); }
  void enable_notifications() override { app_.enable_notifications(); }
  void enable_url_opener() override { app_.enable_url_opener(); }
  Status start_log(const log::Settings& settings) override {
    const auto folder = log_folder(app_.manifest().bundle_id);
    if (Status started = detail::start_log(settings, folder); !started) return started;
    app_.set_log_file(folder / settings.file_name);
    return {};
  }

 private:
  GtkShellApp& app_;
  const std::vector<std::string>& argv_;
};

}  // namespace

std::string display_failure() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* x11 = std::getenv("DISPLAY");
  if ((wayland == nullptr || *wayland == '\0') && (x11 == nullptr || *x11 == '\0')) {
    return "no display to show windows on (neither WAYLAND_DISPLAY nor DISPLAY is set)";
  }
  std::string names;
  if (wayland != nullptr && *wayland != '\0') names += " WAYLAND_DISPLAY=" + log::quoted(wayland);
  if (x11 != nullptr && *x11 != '\0') names += " DISPLAY=" + log::quoted(x11);
  return "cannot open the display (" + names.substr(1) + ")";
}

GtkShellApp::GtkShellApp(const Manifest& manifest, std::shared_ptr<StateRegistry> state,
                         CommandHandler handler, url::Url asset_root,
                         ThirdPartyCookies third_party_cookies, bool single_instance, bool service)
    : manifest_(manifest),
      state_(std::move(state)),
      handler_(std::move(handler)),
      asset_root_(std::move(asset_root)),
      third_party_cookies_(third_party_cookies) {
  // As a bus-activated service the copy gets no command line: its first
  // arrival is the desktop's Open or Activate call that started it.
  auto flags = static_cast<GApplicationFlags>(
      G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_HANDLES_OPEN |
      (single_instance ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE) |
      (service ? G_APPLICATION_IS_SERVICE : G_APPLICATION_DEFAULT_FLAGS));
  application_ =
      adopt(GTK_APPLICATION(g_object_new(shell_application_get_type(), "application-id",
                                         manifest_.bundle_id.c_str(), "flags", flags, nullptr)));
  signals_.push_back(connect<&GtkShellApp::on_startup>(application_.get(), "startup", this));
  signals_.push_back(
      connect<&GtkShellApp::on_command_line>(application_.get(), "command-line", this));
  signals_.push_back(connect<&GtkShellApp::on_activate>(application_.get(), "activate", this));
  signals_.push_back(connect<&GtkShellApp::on_open>(application_.get(), "open", this));
}

GtkShellApp::~GtkShellApp() = default;

Window* GtkShellApp::get_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Result<Window*> GtkShellApp::create_window(WindowSettings settings) {
  if (settings.label.empty()) return fail("a window needs a label");
  if (windows_.contains(settings.label)) {
    return fail("a window labelled " + settings.label + " already exists");
  }
  auto initial = url::Url::parse(settings.url, &asset_root_);
  if (!initial) return fail("invalid window URL " + settings.url + ": " + initial.error());
  std::string label = settings.label;
  auto window = std::make_unique<ShellWindow>(*this, std::move(settings), *initial);
  Window* raw = window.get();
  windows_.emplace(std::move(label), std::move(window));
  return raw;
}

ShellWindow* GtkShellApp::window_for_view(WebKitWebView* view) const {
  for (const auto& [label, window] : windows_) {
    if (window->web_view() == view) return window.get();
  }
  return nullptr;
}

ShellWindow* GtkShellApp::active_window() const {
  GtkWindow* active = gtk_application_get_active_window(application_.get());
  for (const auto& [label, window] : windows_) {
    if (window->gtk_window() == active) return window.get();
  }
  return nullptr;
}

void GtkShellApp::forget_window(ShellWindow* window) {
  auto it = std::ranges::find_if(
      windows_, [window](const auto& entry) { return entry.second.get() == window; });
  if (it != windows_.end()) windows_.erase(it);
}

WebKitNetworkSession* GtkShellApp::network_session() {
  if (network_session_) return network_session_.get();
  const GCharPtr data(
      g_build_filename(g_get_user_data_dir(), manifest_.bundle_id.c_str(), nullptr));
  const GCharPtr cache(
      g_build_filename(g_get_user_cache_dir(), manifest_.bundle_id.c_str(), nullptr));
  network_session_ = adopt(webkit_network_session_new(data.get(), cache.get()));
  WebKitCookieManager* cookies = webkit_network_session_get_cookie_manager(network_session_.get());
  // A session alone keeps cookies in memory. The SQLite store keeps only
  // cookies with an expiry, so session cookies still end with the process.
  const GCharPtr cookie_file(g_build_filename(data.get(), "cookies.sqlite", nullptr));
  webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.get(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  webkit_cookie_manager_set_accept_policy(cookies,
                                          third_party_cookies_ == ThirdPartyCookies::Accept
                                              ? WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS
                                              : WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
  return network_session_.get();
}

void GtkShellApp::quit() {
  if (windows_.empty()) {
    g_application_quit(G_APPLICATION(application_.get()));
    return;
  }
  // Each page answers for itself; a page the user keeps keeps its window,
  // and with it the program, running. The last window to close ends it.
  std::vector<ShellWindow*> open;
  for (const auto& [label, window] : windows_) open.push_back(window.get());
  for (ShellWindow* window : open) window->try_close();
}

void post_to_main(std::weak_ptr<void> alive, std::function<void()> task) {
  struct Task {
    std::function<void()> run;
    std::weak_ptr<void> alive;
  };
  // g_idle_add_full may be called from any thread; the task runs on the
  // default main context, which the application's loop iterates.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* queued = static_cast<Task*>(data);
        if (!queued->alive.expired()) queued->run();
        return G_SOURCE_REMOVE;
      },
      new Task{std::move(task), std::move(alive)},
      [](gpointer data) { delete static_cast<Task*>(data); });
}

void GtkShellApp::spawn(std::function<void()> task) {
  // Always queued, never run inline, even on the main thread: the caller
  // has returned before the task starts.
  // A task still queued when the application is gone does nothing.
  post_to_main(alive_, std::move(task));
}

void GtkShellApp::on_menu_event(std::function<void(App& app, std::string_view id)> listener) {
  menu_listener_ = std::move(listener);
}

Result<bool> GtkShellApp::forward_to_primary(const std::vector<std::string>& argv,
                                             const SingleInstance& settings) {
  on_second_launch_ = settings.on_second_launch;
  on_activate_ = settings.on_activate;
  GApplication* application = G_APPLICATION(application_.get());
  GErrorPtr error;
  if (!g_application_register(application, nullptr, error.out())) {
    // Without a session bus there is no one to hand over to: this copy runs
    // on its own.
    log::warn(kLogTarget, "running without single-instance support: " + error.message());
    g_application_set_flags(application,
                            static_cast<GApplicationFlags>(g_application_get_flags(application) |
                                                           G_APPLICATION_NON_UNIQUE));
    return false;
  }
  if (g_application_get_dbus_connection(application) == nullptr) {
    // GLib registers an application that finds no session bus as if it
    // were unique, and keeps the reason to itself: ask for the bus once
    // more to say why.
    GErrorPtr bus_error;
    const GObjectPtr<GDBusConnection> bus =
        adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, bus_error.out()));
    log::warn(kLogTarget, "running without single-instance support: " +
                              (bus ? std::string("the session bus was not reachable at start")
                                   : bus_error.message()));
    return false;
  }
  if (!g_application_get_is_remote(application)) return false;
  // The primary copy receives the arguments and the working directory over
  // the bus; GTK and WebKit are never initialised in this copy. The status
  // is the primary's answer, or a failure when the call did not reach it
  // (GLib then prints the bus error on standard error).
  ArgvView view(argv);
  if (const int status = g_application_run(application, view.argc(), view.argv()); status != 0) {
    return fail("the running copy did not take this launch's arguments (status " +
                std::to_string(status) + ")");
  }
  return true;
}

void GtkShellApp::enable_deep_links() { deep_links_ = true; }

Result<std::vector<url::Url>> GtkShellApp::deep_link_launch_urls() {
  if (!deep_links_) return fail("the deep-link facility is not enabled");
  return launch_urls_;
}

void GtkShellApp::on_deep_link_urls(
    std::function<void(App& app, const std::vector<url::Url>& urls)> listener) {
  deep_link_listener_ = std::move(listener);
}

Status GtkShellApp::open_url(std::string_view url) {
  if (!url_opener_) return fail("the URL opener facility is not enabled");
  const std::string uri(url);
  GObjectPtr<GAppLaunchContext> context;
  if (GdkDisplay* display = gdk_display_get_default()) {
    context = adopt(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
  }
  GErrorPtr error;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), context.get(), error.out())) {
    return fail(error.message());
  }
  return {};
}

void GtkShellApp::on_startup(GApplication*, GtkShellApp* self) {
  // Only the primary copy starts up: GTK is initialised by now, unless it
  // found no display, and then the builder stops before the loop runs.
  if (display_failed(self->application_.get())) return;
  self->software_gl_ = choose_renderer();
  // The application's own web context: its scheme handler reaches this
  // object through its user data, and no other web view shares it.
  self->web_context_ = adopt(webkit_web_context_new());
  register_asset_scheme(*self);
  constexpr int kIconSize = 32;
  const auto icon = self->manifest_.default_window_icon_rgba;
  if (icon.size() == kIconSize * kIconSize * 4) {
    // The pixels live as long as the program.
    Owned<GBytes, g_bytes_unref> pixels(g_bytes_new_static(icon.data(), icon.size()));
    self->window_icon_ = adopt(gdk_memory_texture_new(kIconSize, kIconSize, GDK_MEMORY_R8G8B8A8,
                                                      pixels.get(), kIconSize * 4));
  }
  self->install_standard_actions();
  self->appearance_.emplace();
  self->signals_.push_back(connect<&GtkShellApp::on_download_started>(self->network_session(),
                                                                      "download-started", self));
  // Spell checking in text fields follows the user's languages.
  WebKitWebContext* context = self->web_context_.get();
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  std::vector<std::string> locales;
  for (const char* const* name = g_get_language_names(); *name != nullptr; ++name) {
    locales.emplace_back(*name);
  }
  const std::vector<std::string> languages = detail::spell_checking_languages(locales);
  if (languages.empty()) return;
  std::vector<const char*> language_names;
  for (const std::string& language : languages) language_names.push_back(language.c_str());
  language_names.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, language_names.data());
}

int GtkShellApp::on_command_line(GApplication*, GApplicationCommandLine* command_line,
                                 GtkShellApp* self) {
  std::vector<std::string> argv;
  int argc = 0;
  Owned<gchar*, g_strfreev> arguments(
      g_application_command_line_get_arguments(command_line, &argc));
  for (int i = 0; i < argc; ++i) argv.emplace_back(arguments.get()[i]);
  const char* cwd = g_application_command_line_get_cwd(command_line);
  auto links = detail::deep_links_in(self->manifest_.deep_link_schemes, argv);
  self->arrive(Arrival::Launch, argv, cwd != nullptr ? cwd : "", std::move(links));
  return self->exit_status_;
}

void GtkShellApp::on_activate(GApplication*, GtkShellApp* self) {
  self->arrive(Arrival::Activate, {}, "", {});
}

void GtkShellApp::on_open(GApplication*, GFile** files, int count, const char*, GtkShellApp* self) {
  std::vector<std::string> uris;
  for (int i = 0; i < count; ++i) uris.push_back(GCharPtr(g_file_get_uri(files[i])).str());
  // The links arrive without the program's own name in front.
  uris.insert(uris.begin(), std::string());
  auto links = detail::deep_links_in(self->manifest_.deep_link_schemes, uris);
  self->arrive(Arrival::Open, {}, "", std::move(links));
}

void GtkShellApp::arrive(Arrival kind, const std::vector<std::string>& argv, const std::string& cwd,
                         std::vector<url::Url> links) {
  if (!ready_) {
    // The first launch: its links are the launch links, and the loop is
    // ready for the program's setup hook, which opens the first windows.
    launch_urls_ = std::move(links);
    ready_ = true;
    // The hold keeps the application alive while the hook runs, whatever it
    // does with windows.
    g_application_hold(G_APPLICATION(application_.get()));
    Status status = setup_ ? setup_(*this) : Status{};
    g_application_release(G_APPLICATION(application_.get()));
    if (!status) {
      std::fprintf(stderr, "Failed to setup app: %s\n", status.error().c_str());
      std::fflush(stderr);
      exit_status_ = 1;
      g_application_quit(G_APPLICATION(application_.get()));
    }
    return;
  }
  switch (kind) {
    case Arrival::Launch:
      // Another copy was started and has handed over: the program's
      // callback runs, then the links among its arguments are delivered,
      // since a launcher that runs the program with a link has no other way
      // to pass it on.
      if (on_second_launch_) on_second_launch_(*this, argv, cwd);
      break;
    case Arrival::Activate:
      if (on_activate_) on_activate_(*this);
      break;
    case Arrival::Open:
      // The desktop opened links in this copy; no other copy started.
      break;
  }
  if (deep_links_ && !links.empty() && deep_link_listener_) deep_link_listener_(*this, links);
}

int GtkShellApp::run(const std::vector<std::string>& argv, std::function<Status(App&)> setup) {
  setup_ = std::move(setup);
  ArgvView view(argv);
  const int status = g_application_run(G_APPLICATION(application_.get()), view.argc(), view.argv());
  // The windows close with the loop: no page reaches this object later.
  while (!windows_.empty()) {
    auto node = windows_.extract(windows_.begin());
    node.mapped().reset();
  }
  return exit_status_ != 0 ? exit_status_ : status;
}

}  // namespace platform::gtk

namespace platform {

Result<int> Builder::run(const Manifest& manifest) {
  using gtk::GtkShellApp;
  auto asset_root = asset_url(manifest.asset_scheme, "/");
  if (!asset_root) return fail(asset_root.error());
  if (!g_application_id_is_valid(manifest.bundle_id.c_str())) {
    return fail("invalid bundle identifier: " + manifest.bundle_id);
  }
  const bool single_instance = detail::wants_single_instance(facilities_);
  // Records raised from here on, GLib's, GTK's and WebKit's included, take
  // the log facility's format and threshold, and reach its file once it is
  // open, even when they come before the facility's turn.
  gtk::route_glib_logs();
  detail::hold_log_for(facilities_);
  std::vector<std::string> argv = gtk::process_arguments();
  // GApplication refuses a service with arguments, so the switch is taken
  // out once it has been read.
  const auto service_switch = std::ranges::find(argv, gtk::kServiceSwitch);
  const bool service = single_instance && service_switch != argv.end();
  if (service) argv.erase(service_switch);
  GtkShellApp app(manifest, state_, command_handler_, *asset_root, third_party_cookies_,
                  single_instance, service);

  gtk::FacilitySteps steps(app, argv);
  auto launch = detail::start_facilities(facilities_, steps);
  if (!launch) return fail(launch.error());
  if (*launch == detail::Launch::HandedOver) return 0;

  // GTK would end the process itself, with its own message, when it finds
  // no display while the application starts up.
  if (gtk::display_failed(app.application())) {
    // This copy registered on the bus without a display. It stays
    // registered until the process ends, right after this error: destroying
    // a registered application outside its run only makes GLib warn.
    g_object_ref(app.application());
    return fail(gtk::display_failure());
  }
  if (!gtk_init_check()) return fail(gtk::display_failure());
  return app.run(argv, setup_);
}

}  // namespace platform
