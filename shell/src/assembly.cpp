#include "assembly.hpp"

#include <memory>
#include <utility>

#include "bridge.hpp"
#include "config.hpp"
#include "link_dispatch.hpp"
#include "menu.hpp"
#include "pending_routes.hpp"
#include "rate_limit.hpp"
#include "recovery.hpp"
#include "routes.hpp"
#include "windows.hpp"

namespace ostrel {

Shell make_shell(Environment environment) {
  return {
      .environment = std::move(environment),
      .notify_limiter = std::make_shared<NotifyLimiter>(),
      .external_opens = std::make_shared<ExternalOpenThrottle>(),
      .pending_routes = std::make_shared<PendingRoutes>(),
      .process_ends = std::make_shared<WebProcessEnds>(),
  };
}

platform::Builder assemble(Environment environment) {
  Shell shell = make_shell(std::move(environment));
  platform::Builder builder;
  // The records live in the platform's registry for the life of the
  // application; the shell's code reaches them through `shell`, never by a
  // lookup.
  builder.manage(shell.notify_limiter)
      .manage(shell.external_opens)
      .manage(shell.pending_routes)
      .manage(shell.process_ends);
  builder.command_handler([shell](platform::App& app, const platform::CommandCall& call) {
    return handle_command(shell, app, call);
  });
  builder.facility(platform::SingleInstance{handle_second_launch, bring_main_forward})
      .facility(platform::DeepLink{})
      .facility(platform::Notification{})
      .facility(platform::UrlOpener{})
      .facility(platform::Log{log_settings()})
      .setup([shell](platform::App& app) { return setup(shell, app); })
      // Frames the product embeds from other sites (card issuers'
      // challenges, captchas, maps) must keep their own cookies to work. The
      // windows show only the product and the hosts it leads to, and
      // everything else leaves for the browser, so there is no browsing
      // across sites here for a third party to follow.
      .third_party_cookies(platform::ThirdPartyCookies::Accept);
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
  bring_main_forward(app);
}

void bring_main_forward(platform::App& app) {
  platform::Window* window = app.get_window(window_label(WindowKind::Directory));
  if (!window) return;
  // Restored and focused as it stands: a second launch asks nothing about
  // whether the window is shown.
  platform::bring_forward(*window, platform::ShowWindow::No);
}

platform::Status setup(const Shell& shell, platform::App& app) {
  if (auto installed = install_app_menu(app); !installed) return installed;
  // Each listener keeps its own copy of the shell; the records are shared.
  app.on_menu_event(
      [shell](platform::App& app, std::string_view id) { handle_menu_event(shell, app, id); });
  app.on_deep_link_urls([shell](platform::App& app, const std::vector<url::Url>& urls) {
    handle_open_urls(shell, app, urls);
  });
  auto launch_links = app.deep_link_launch_urls();
  if (!launch_links) return std::unexpected(launch_links.error());
  return open_route(shell, app, launch_route(shell, app, *launch_links));
}

}  // namespace ostrel
