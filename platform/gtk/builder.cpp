// Builder::run on this backend: the application is built from what the
// program registered, its facilities start in order, and its loop runs.

#include <gtk/gtk.h>

#include "application.hpp"
#include "arguments.hpp"
#include "display.hpp"
#include "glib_log.hpp"
#include "launch.hpp"
#include "log_facility.hpp"
#include "platform/assets.hpp"
#include "platform/gtk/desktop.hpp"
#include "platform/log.hpp"
#include "process_environment.hpp"
#include "socket_folder.hpp"

namespace platform::gtk {
namespace {

constexpr std::string_view kLogTarget = "platform::app";

// The facilities' steps on this backend.
class GtkFacilitySteps final : public detail::FacilitySteps {
 public:
  GtkFacilitySteps(GtkShellApp& app, const std::vector<std::string>& argv)
      : app_(app), argv_(argv) {}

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

// The engine's sandbox gives the web processes D-Bus proxies whose sockets
// it makes in the user's runtime folder, as webkitgtk/bus-proxy-XXXXXX and
// webkitgtk/a11y-proxy-XXXXXX. When those paths are too long to bind, the
// engine ends the process with GLib's error and no word of why, so the
// folder is checked before the engine starts.
Status check_runtime_folder() {
  constexpr std::string_view kLongestEngineSocket = "/webkitgtk/a11y-proxy-XXXXXX";
  Status room = detail::check_socket_folder(g_get_user_runtime_dir(), kLongestEngineSocket,
                                            "runtime folder", "web engine");
  if (!room) log::error(kLogTarget, room.error());
  return room;
}

}  // namespace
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
  // While the process has one thread, and before GTK starts or a second
  // copy hands its launch over.
  gtk::settle_process_environment(manifest.bundle_id);
  std::vector<std::string> argv = gtk::process_arguments();
  // GApplication refuses a service with arguments, so the switch is taken
  // out once it has been read.
  const bool service = single_instance && gtk::take_service_switch(argv);
  GtkShellApp app(manifest, state_, command_handler_, *asset_root, third_party_cookies_,
                  single_instance, service);

  gtk::GtkFacilitySteps steps(app, argv);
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
  if (Status room = gtk::check_runtime_folder(); !room) {
    // Registered as well, and kept so for the same reason.
    g_object_ref(app.application());
    return fail(room.error());
  }
  return app.run(argv, setup_);
}

}  // namespace platform
