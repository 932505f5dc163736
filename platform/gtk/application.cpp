// The application behind platform::App (application.hpp): its start-up, its windows
// and its tasks.

#include "application.hpp"

#include <algorithm>

#include "arguments.hpp"
#include "display.hpp"
#include "document_focus.hpp"
#include "processors.hpp"
#include "renderer.hpp"
#include "single_instance.hpp"
#include "sources.hpp"
#include "web_context.hpp"

namespace platform::gtk {

// Builds the GTK application object and owns the windows by label, while parts held as members
// handle launches, the menu, notifications and downloads. The constructor makes only what needs no
// display; on_startup adds the web context, network session and the parts that depend on them. run
// starts the loop, the first arrival then calls the setup hook, and create_window hands each
// window a context of borrowed pointers and callbacks into this object. A window that is destroyed
// reports back through forget_window, which drops it from the map. The manifest is held by
// reference and must outlive the object.
GtkShellApp::GtkShellApp(const Manifest& manifest, std::shared_ptr<StateRegistry> state,
                         CommandHandler handler, url::Url asset_root,
                         ThirdPartyCookies third_party_cookies, bool single_instance, bool service)
    : manifest_(manifest),
      state_(std::move(state)),
      handler_(std::move(handler)),
      asset_root_(std::move(asset_root)),
      third_party_cookies_(third_party_cookies),
      application_(adopt(new_application(
          manifest_.bundle_id.c_str(),
          static_cast<GApplicationFlags>(
              G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_HANDLES_OPEN |
              (single_instance ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE) |
              (service ? G_APPLICATION_IS_SERVICE : G_APPLICATION_DEFAULT_FLAGS))))),
      startup_(connect<&GtkShellApp::on_startup>(application_.get(), "startup", this)),
      arrivals_(*this, application_.get()),
      menu_(*this, application_.get(), manifest_),
      notifier_(manifest_.product_name, manifest_.bundle_id),
      scheme_check_(manifest_.deep_link_schemes, manifest_.bundle_id + ".desktop"),
      diagnostics_(manifest_, scheme_check_, [this]() -> GtkWindow* {
        // Takes the first window in label order, not the active one. It must not run during
        // construction, because windows_ is declared after diagnostics_ and does not exist yet.
        return windows_.empty() ? nullptr : windows_.begin()->second->gtk_window();
      }) {}

// Members go in reverse order of declaration: alive_ expires first, then the windows go, before
// the web context, session and application they were given.
GtkShellApp::~GtkShellApp() = default;

void GtkShellApp::on_startup(GApplication*, GtkShellApp* self) {
  // Only the primary copy starts up: GTK is initialised by now, unless it
  // found no display, and then the builder stops before the loop runs.
  if (display_failed(self->application_.get())) return;
  // Both flags are settled before any window exists, since create_window copies them into each
  // window's context.
  self->software_gl_ = choose_renderer();
  self->side_by_side_ = detail::starts_processes_side_by_side(detail::usable_processors());
  self->web_context_ = make_web_context();
  self->network_session_ =
      make_network_session(self->manifest_.bundle_id, self->third_party_cookies_);
  self->assets_.emplace(self->web_context_.get(), self->manifest_,
                        [self](WebKitWebView* view) { return self->window_for_view(view); });
  constexpr int kIconSize = 32;
  const auto icon = self->manifest_.default_window_icon_rgba;
  // Expects 32 * 32 * 4 = 4096 bytes of RGBA, in rows of 32 * 4 = 128. Any other size, including
  // an empty icon, leaves window_icon_ null.
  if (icon.size() == kIconSize * kIconSize * 4) {
    // The pixels live as long as the program.
    Owned<GBytes, g_bytes_unref> pixels(g_bytes_new_static(icon.data(), icon.size()));
    self->window_icon_ = adopt(gdk_memory_texture_new(kIconSize, kIconSize, GDK_MEMORY_R8G8B8A8,
                                                      pixels.get(), kIconSize * 4));
  }
  self->standard_items_.emplace(
      self->application_.get(), self->manifest_,
      StandardItems::Targets{.active_window = [self] { return self->active_window(); },
                             .quit = [self] { self->quit(); },
                             .copy_diagnostics = [self] { self->diagnostics_.copy(); }});
  self->appearance_.emplace();
  // Needs the network session made above, so it cannot move ahead of it.
  self->downloads_.emplace(self->network_session_.get(),
                           [self](WebKitWebView* view) { return self->window_for_view(view); });
  // A screen reader switched on finds its place in the pages already shown.
  self->screen_reader_.emplace([self] {
    for (const auto& [label, window] : self->windows_) focus_document(window->web_view());
  });
}

// Covers pages that load while the reader is already running; the callback set in on_startup
// covers those loaded before it. The optional is still empty if start-up stopped for want of a
// display.
void GtkShellApp::page_loaded(GtkWidget* widget) {
  if (!screen_reader_ || !screen_reader_->running()) return;
  for (const auto& [label, window] : windows_) {
    if (GTK_WIDGET(window->gtk_window()) == widget) focus_document(window->web_view());
  }
}

// The map keeps ownership, so the pointer is good only until forget_window erases the entry. The
// transparent comparator lets a string_view be looked up without a copy.
Window* GtkShellApp::get_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Result<Window*> GtkShellApp::create_window(WindowSettings settings) {
  if (settings.label.empty()) return fail("a window needs a label");
  // Emplacing under a taken label would insert nothing and destroy the new window, leaving the
  // returned pointer dangling.
  if (windows_.contains(settings.label)) {
    return fail("a window labelled " + settings.label + " already exists");
  }
  auto initial = url::Url::parse(settings.url, &asset_root_);
  if (!initial) return fail("invalid window URL " + settings.url + ": " + initial.error());
  // The context, session and icon pointers are filled in by on_startup, so windows belong in the
  // setup hook or later.
  const WindowContext context{
      .app = *this,
      .commands = handler_,
      .application = application_.get(),
      .web_context = web_context_.get(),
      .network_session = network_session_.get(),
      .asset_scheme = manifest_.asset_scheme,
      .icon = window_icon_.get(),
      .software_gl = software_gl_,
      .side_by_side = side_by_side_,
      .page_finished =
          [this](GtkWidget* window) {
            scheme_check_.page_finished(window);
            page_loaded(window);
          },
      .history_changed =
          [this] {
            if (standard_items_) standard_items_->follow_history();
          },
      .destroyed = [this](ShellWindow* window) { forget_window(window); },
  };
  // Copied first because the next line moves settings away, and its label with it.
  std::string label = settings.label;
  auto window = std::make_unique<ShellWindow>(context, std::move(settings), *initial);
  Window* raw = window.get();
  // Only from here can window_for_view and active_window find the window; callbacks during its
  // construction do not see it in the map.
  windows_.emplace(std::move(label), std::move(window));
  return raw;
}

ShellWindow* GtkShellApp::window_for_view(WebKitWebView* view) const {
  for (const auto& [label, window] : windows_) {
    if (window->owns_view(view)) return window.get();
  }
  return nullptr;
}

// Null when GTK has no active window or when the active one is not in the map.
ShellWindow* GtkShellApp::active_window() const {
  GtkWindow* active = gtk_application_get_active_window(application_.get());
  for (const auto& [label, window] : windows_) {
    if (window->gtk_window() == active) return window.get();
  }
  return nullptr;
}

// Erasing destroys the ShellWindow, so the caller's pointer is dead afterwards. A window already
// taken out of the map is ignored.
void GtkShellApp::forget_window(ShellWindow* window) {
  auto it = std::ranges::find_if(
      windows_, [window](const auto& entry) { return entry.second.get() == window; });
  if (it != windows_.end()) windows_.erase(it);
}

void GtkShellApp::quit() {
  // With no window left to close, nothing else would end the loop from here.
  if (windows_.empty()) {
    g_application_quit(G_APPLICATION(application_.get()));
    return;
  }
  // Each page answers for itself; a page the user keeps keeps its window,
  // and with it the program, running. The last window to close ends it.
  std::vector<ShellWindow*> open;
  // Closing a window can erase its entry through forget_window, which would invalidate an iterator
  // over the map, so the pointers are collected first.
  for (const auto& [label, window] : windows_) open.push_back(window.get());
  for (ShellWindow* window : open) window->try_close();
}

void GtkShellApp::spawn(std::function<void()> task) {
  // Always queued, never run inline, even on the main thread: the caller
  // has returned before the task starts. A task still queued when the
  // application is gone does nothing.
  when_idle(alive_, std::move(task));
}

Status GtkShellApp::open_url(std::string_view url) {
  if (!url_opener_) return fail("the URL opener facility is not enabled");
  // A string_view need not end in a NUL, which the C call requires.
  const std::string uri(url);
  GObjectPtr<GAppLaunchContext> context;
  // Without a display the context stays null, which GIO accepts.
  if (GdkDisplay* display = gdk_display_get_default()) {
    context = adopt(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
  }
  GErrorPtr error;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), context.get(), error.out())) {
    return fail(error.message());
  }
  return {};
}

Result<bool> GtkShellApp::forward_to_primary(const std::vector<std::string>& argv,
                                             const SingleInstance& settings) {
  // Stored before it is known which copy is primary; arrive uses the callbacks only for arrivals
  // after the first.
  arrivals_.set_single_instance(settings);
  return hand_over_to_primary(G_APPLICATION(application_.get()), argv, manifest_.product_name);
}

int GtkShellApp::run(const std::vector<std::string>& argv, std::function<Status(App&)> setup) {
  arrivals_.set_setup(std::move(setup));
  ArgvView view(argv);
  const int status = g_application_run(G_APPLICATION(application_.get()), view.argc(), view.argv());
  // The windows close with the loop: no page reaches this object later.
  while (!windows_.empty()) {
    // The entry leaves the map before its window is destroyed, so a destroyed callback reaching
    // forget_window finds nothing and cannot erase it a second time.
    auto node = windows_.extract(windows_.begin());
    node.mapped().reset();
  }
  // A failed setup hook sets the status to 1 and quits the loop. On an Activate or Open arrival
  // the handler returns no status to GLib, so a loop result of 0 still becomes 1 here.
  return arrivals_.exit_status() != 0 ? arrivals_.exit_status() : status;
}

}  // namespace platform::gtk
