#include "lib.hpp"

#include <memory>

#include "bridge.hpp"
#include "config.hpp"
#include "navigation.hpp"
#include "notify.hpp"
#include "windows.hpp"

namespace ostrel {

platform::Builder assemble() {
  platform::Builder builder;
  builder.manage(std::make_shared<NotifyLimiter>())
      .manage(std::make_shared<ExternalOpenThrottle>())
      .manage(std::make_shared<PendingRoutes>())
      .manage(std::make_shared<WebProcessEnds>());
  builder.command_handler(handle_command);
  builder.facility(platform::SingleInstance{handle_second_launch})
      .facility(platform::DeepLink{})
      .facility(platform::Notification{})
      .facility(platform::UrlOpener{})
      .facility(platform::Log{log_settings()})
      .setup(setup);
  return builder;
}

platform::log::Settings log_settings() {
  return {
      .threshold = platform::log::Level::Info,
      .file_name = std::string(kProductName) + ".log",
      .max_file_bytes = 40000,
  };
}

void handle_second_launch(platform::App& app, const std::vector<std::string>& /*argv*/,
                          const std::string& /*cwd*/) {
  platform::Window* window = app.get_window(window_label(WindowKind::Directory));
  if (!window) return;
  // Each request is tried whatever became of the one before; neither result
  // matters to the user who started the second copy.
  (void)window->unminimize();
  (void)window->set_focus();
}

platform::Status setup(platform::App& app) {
  auto launch_links = app.deep_link_launch_urls();
  if (!launch_links) return std::unexpected(launch_links.error());
  // Launch links do not choose a route yet: every launch opens the default one.
  return open_route(app, default_route());
}

}  // namespace ostrel
