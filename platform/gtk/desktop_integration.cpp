// How the program stands on the desktop: whether the system hands the
// program's URL schemes to it, and the diagnostics a user can copy for a
// support request.

#include <string>
#include <utility>

#include "app.hpp"
#include "platform/log.hpp"

namespace platform::gtk {
namespace {

constexpr std::string_view kLogTarget = "platform::desktop";
constexpr unsigned kSchemeCheckDelaySeconds = 5;

struct SchemeCheck {
  GtkShellApp* app;
  std::weak_ptr<void> alive;
  std::string scheme;
};

}  // namespace

void GtkShellApp::first_page_shown() {
  if (scheme_check_started_) return;
  scheme_check_started_ = true;
  // The lookup may start the desktop's file system service on the session
  // bus, which takes a busy machine a few seconds: it waits until the first
  // screens are up.
  struct Delayed {
    GtkShellApp* app;
    std::weak_ptr<void> alive;
  };
  g_timeout_add_seconds_full(
      G_PRIORITY_LOW, kSchemeCheckDelaySeconds,
      [](gpointer data) -> gboolean {
        const auto* delayed = static_cast<Delayed*>(data);
        if (!delayed->alive.expired()) delayed->app->check_scheme_handlers();
        return G_SOURCE_REMOVE;
      },
      new Delayed{this, alive_}, [](gpointer data) { delete static_cast<Delayed*>(data); });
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
