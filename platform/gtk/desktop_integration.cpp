// How the program stands on the desktop: whether the system hands the
// program's URL schemes to it, and the diagnostics a user can copy for a
// support request.

#include <memory>
#include <string>
#include <utility>

#include "app.hpp"
#include "platform/log.hpp"

namespace platform::gtk {
namespace {

constexpr std::string_view kLogTarget = "platform::desktop";

struct SchemeCheck {
  GtkShellApp* app;
  std::weak_ptr<void> alive;
  std::string scheme;
};

}  // namespace

void GtkShellApp::first_page_shown(GtkWidget* window) {
  if (scheme_check_started_) return;
  scheme_check_started_ = true;
  // The lookup reads the shared MIME database and the XDG application
  // folders on GIO's worker thread and watches those folders; it calls no
  // service on the session bus and starts none. It still takes the
  // processor for a moment, so it comes after what the first screen needs:
  // once the window has painted the finished page, and then only when the
  // main loop has nothing of higher priority (input, drawing) to do.
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  if (clock == nullptr) {
    check_when_idle();
    return;
  }
  first_paint_.emplace(connect<&GtkShellApp::on_first_paint>(clock, "after-paint", this));
  gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
}

void GtkShellApp::on_first_paint(GdkFrameClock*, GtkShellApp* self) {
  self->first_paint_.reset();
  self->check_when_idle();
}

void GtkShellApp::check_when_idle() {
  struct Waiting {
    GtkShellApp* app;
    std::weak_ptr<void> alive;
  };
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        const auto* waiting = static_cast<Waiting*>(data);
        if (!waiting->alive.expired()) waiting->app->check_scheme_handlers();
        return G_SOURCE_REMOVE;
      },
      new Waiting{this, alive_}, [](gpointer data) { delete static_cast<Waiting*>(data); });
}

void GtkShellApp::check_scheme_handlers() {
  // The lookup reads the MIME databases on GIO's worker thread; only its
  // answer comes back to the main loop.
  for (const std::string& scheme : manifest_.deep_link_schemes) {
    g_app_info_get_default_for_uri_scheme_async(
        scheme.c_str(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
          std::unique_ptr<SchemeCheck> check(static_cast<SchemeCheck*>(data));
          GErrorPtr error;
          GObjectPtr<GAppInfo> handler =
              adopt(g_app_info_get_default_for_uri_scheme_finish(result, error.out()));
          if (check->alive.expired()) return;
          check->app->scheme_handler_found(check->scheme, handler.get(),
                                           error ? error.message() : std::string());
        },
        new SchemeCheck{this, alive_, scheme});
  }
}

void GtkShellApp::scheme_handler_found(const std::string& scheme, GAppInfo* handler,
                                       const std::string& error) {
  const std::string own_id = manifest_.bundle_id + ".desktop";
  const std::string fix = "; fix with: xdg-mime default " + own_id + " x-scheme-handler/" + scheme;
  if (handler == nullptr) {
    scheme_status_ = scheme + ": links: no handler";
    log::warn(kLogTarget, "no program opens " + scheme + ": links (" + error + ")" + fix);
    return;
  }
  const char* id = g_app_info_get_id(handler);
  const std::string handler_id = id != nullptr ? id : "";
  if (handler_id == own_id) {
    scheme_status_ = scheme + ": links: this program (" + own_id + ")";
    return;
  }
  const std::string named =
      log::quoted(g_app_info_get_name(handler)) + " (" + log::quoted(handler_id) + ")";
  scheme_status_ = scheme + ": links: another program, " + named;
  log::warn(kLogTarget, scheme + ": links open " + named + " instead of this program" + fix);
}

std::string GtkShellApp::diagnostics() const {
  std::string renderer = "no window";
  if (!windows_.empty()) {
    GtkWindow* window = windows_.begin()->second->gtk_window();
    if (GskRenderer* gsk = gtk_native_get_renderer(GTK_NATIVE(window))) {
      renderer = G_OBJECT_TYPE_NAME(gsk);
    }
  }
  const auto version = [](unsigned major, unsigned minor, unsigned micro) {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(micro);
  };
  return manifest_.product_name + " " + manifest_.version + "\n" + "GTK " +
         version(gtk_get_major_version(), gtk_get_minor_version(), gtk_get_micro_version()) + "\n" +
         "WebKitGTK " +
         version(webkit_get_major_version(), webkit_get_minor_version(),
                 webkit_get_micro_version()) +
         "\n" + "GTK renderer: " + renderer + "\n" + "URL scheme " + scheme_status_ + "\n" +
         "Log file: " + (log_file_.empty() ? std::string("none") : log_file_) + "\n";
}

void GtkShellApp::copy_diagnostics() {
  if (GdkDisplay* display = gdk_display_get_default()) {
    gdk_clipboard_set_text(gdk_display_get_clipboard(display), diagnostics().c_str());
  }
}

}  // namespace platform::gtk
