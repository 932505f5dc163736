#include "assembly.hpp"

#include <memory>

#include "bridge.hpp"
#include "config.hpp"
#include "link_dispatch.hpp"
#include "menu.hpp"
#include "notify.hpp"
#include "rate_limit.hpp"
#include "windows.hpp"

namespace ostrel {
namespace {

// The one list of the shell's shared records. `target` is the builder or a
// registry: both take a record by its type.
template <class Target>
void manage_records(Target& target) {
  target.manage(std::make_shared<NotifyLimiter>());
  target.manage(std::make_shared<ExternalOpenThrottle>());
  target.manage(std::make_shared<PendingRoutes>());
  target.manage(std::make_shared<WebProcessEnds>());
}

}  // namespace

platform::Builder assemble() {
  platform::Builder builder;
  manage_records(builder);
  builder.command_handler(handle_command);
  builder.facility(platform::SingleInstance{handle_second_launch, bring_main_forward})
      .facility(platform::DeepLink{})
      .facility(platform::Notification{})
      .facility(platform::UrlOpener{})
      .facility(platform::Log{log_settings()})
      .setup(setup)
      // Frames the product embeds from other sites (card issuers'
      // challenges, captchas, maps) must keep their own cookies to work. The
      // windows show only the product and the hosts it leads to, and
      // everything else leaves for the browser, so there is no browsing
      // across sites here for a third party to follow.
      .third_party_cookies(platform::ThirdPartyCookies::Accept);
  return builder;
}

void manage_shared_records(platform::StateRegistry& state) { manage_records(state); }

platform::log::Settings log_settings() {
  return {
      .threshold = platform::log::Level::Info,
      .file_name = std::string(kProductName) + ".log",
      .max_file_bytes = 40000,
  };
}

void handle_second_launch(platform::App& app, const std::vector<std::string>& /*argv*/,
                          const std::string& /*cwd*/) {
  bring_main_forward(app);
}

void bring_main_forward(platform::App& app) {
  platform::Window* window = app.get_window(window_label(WindowKind::Directory));
  if (!window) return;
  // Restored and focused as it stands: a second launch asks nothing about
  // whether the window is shown.
  platform::bring_forward(*window, platform::ShowWindow::No);
}

platform::Status setup(platform::App& app) {
  if (auto installed = install_app_menu(app); !installed) return installed;
  app.on_menu_event(handle_menu_event);
  app.on_deep_link_urls(handle_open_urls);
  auto launch_links = app.deep_link_launch_urls();
  if (!launch_links) return std::unexpected(launch_links.error());
  return open_route(app, launch_route(app, *launch_links));
}

}  // namespace ostrel
