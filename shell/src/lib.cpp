/*
 * Wires the shell together in two stages. Assembling only registers shared state, the command
 * handler, the facilities and the setup callback on a builder; setup then works on the application
 * itself, installing the menu and the listeners before it opens the first route. A second launch
 * ends in the same routine that raises the main window.
 */
#include "lib.hpp"

#include <memory>

#include "bridge.hpp"
#include "config.hpp"
#include "links.hpp"
#include "menu.hpp"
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
  builder.facility(platform::SingleInstance{handle_second_launch, bring_main_forward})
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
  // The second copy's arguments and working directory are not used here; this callback only raises
  // the window.
  bring_main_forward(app);
}

void bring_main_forward(platform::App& app) {
  platform::Window* window = app.get_window(window_label(WindowKind::Directory));
  // Without a main window there is nothing to raise, and none is created.
  if (!window) return;
  // Each request is tried whatever became of the one before; neither result
  // matters to the user who started the second copy.
  (void)window->unminimize();
  (void)window->set_focus();
}

platform::Status setup(platform::App& app) {
  // A failed menu install ends setup here, before any listener is registered or route opened.
  if (auto installed = install_app_menu(app); !installed) return installed;
  app.on_menu_event(handle_menu_event);
  app.on_deep_link_urls(handle_open_urls);
  auto launch_links = app.deep_link_launch_urls();
  if (!launch_links) return std::unexpected(launch_links.error());
  // With no launch links, launch_route falls back to the default route, so a route is still
  // opened.
  return open_route(app, launch_route(app, *launch_links));
}

}  // namespace ostrel
