#include "windows.hpp"

#include <string>

#include "boot_page.hpp"
#include "bridge.hpp"
#include "downloads.hpp"
#include "pending_routes.hpp"
#include "platform/log.hpp"
#include "recovery.hpp"
#include "window_navigation.hpp"

namespace ostrel {
namespace {

constexpr platform::Size kInnerSize{1280, 860};
constexpr platform::Size kMinInnerSize{390, 640};

void on_page_load(const Shell& shell, platform::App& app, std::string_view label,
                  const url::Url& url, platform::PageLoadEvent event) {
  platform::log::debug(kWindowsLogTarget, "page load " + std::string(platform::to_string(event)) +
                                              " " + std::string(url.scheme()) + "://" +
                                              std::string(url.hostname()));
  if (event != platform::PageLoadEvent::Started) return;
  // Every start counts, whatever the page: from now on routes for this
  // window are applied at once.
  auto held = shell.pending_routes->mark_started(std::string(label));
  if (held) navigate_shell_window(app, std::string(label), boot_page_url(*held));
}

// A page may ask for a new window, but the shell keeps to its two windows:
// what the policy allows opens in the asking window instead. A frame the
// product embeds opens nothing, and neither does a request for an empty
// window: loaded in place it would blank the product page.
void on_new_window(const Shell& shell, platform::App& app, const std::string& label,
                   const platform::NavigationRequest& request) {
  const url::Url& url = request.url;
  if (request.frame == platform::Frame::Sub) {
    platform::log::debug(kWindowsLogTarget, "refused a new-window request from a subframe");
    return;
  }
  if (url.scheme() == "about") {
    platform::log::debug(kWindowsLogTarget, "refused a new-window request for " +
                                                std::string(url.scheme()) + ":" +
                                                std::string(url.pathname()));
    return;
  }
  if (!decide_navigation(shell, app, label, url)) return;
  platform::Window* window = app.get_window(label);
  if (!window) return;
  if (auto navigated = window->navigate(url); !navigated) {
    platform::log::warn(kWindowsLogTarget,
                        "could not open a new-window request in place: " + navigated.error());
  }
}

platform::WindowSettings window_settings(const Shell& shell, platform::App& app, WindowKind kind,
                                         std::string_view path) {
  const std::string label(window_label(kind));
  platform::WindowSettings settings;
  settings.label = label;
  settings.title = window_title(kind);
  // The platform resolves this against the asset scheme's root, which gives
  // the same address as boot_page_url.
  settings.url = "index.html?" + boot_page_query(path);
  settings.inner_size = kInnerSize;
  settings.min_inner_size = kMinInnerSize;
  // Filled in anew for every window; it installs the bridge only on pages of
  // the product origin.
  settings.initialization_script = bridge_script(shell.environment.product_origin);
  // Each handler keeps its own copy of the shell (the records are shared)
  // and the application by reference: it outlives every window. The window
  // is found again by label whenever it is needed.
  settings.handlers.on_navigation = [shell, &app,
                                     label](const platform::NavigationRequest& request) {
    return decide_frame_navigation(shell, app, label, request);
  };
  settings.handlers.on_new_window = [shell, &app,
                                     label](const platform::NavigationRequest& request) {
    on_new_window(shell, app, label, request);
  };
  settings.handlers.on_load_failed = [shell, &app, label](const url::Url& url,
                                                          const platform::LoadFailure& failure) {
    return on_load_failed(shell, app, label, url, failure);
  };
  settings.handlers.on_web_process_ended = [shell, &app,
                                            label](const std::optional<url::Url>& page) {
    on_web_process_ended(shell, app, label, page);
  };
  settings.handlers.on_download = [shell](const std::optional<url::Url>& page) {
    return keep_download(shell.environment.product_origin, page);
  };
  settings.handlers.on_download_finished = [&app, label](const platform::DownloadOutcome& outcome) {
    report_download(app, label, outcome);
  };
  settings.handlers.on_page_load = [shell, &app](std::string_view window, const url::Url& url,
                                                 platform::PageLoadEvent event) {
    on_page_load(shell, app, window, url, event);
  };
  return settings;
}

}  // namespace

platform::Status open_route(const Shell& shell, platform::App& app, const Route& route) {
  const std::string label(window_label(route.window));
  if (platform::Window* window = app.get_window(label)) {
    // A web view that has not started loading yet is still about to load its
    // boot page; navigating it now would be overtaken by that first load, so
    // the route waits for the load to start.
    if (shell.pending_routes->hold_unless_started(label, route.path)) {
      platform::bring_forward(*window);
      return {};
    }
    auto target = app_url(shell.environment.product_origin, route.path);
    if (!target) return std::unexpected(target.error());
    if (auto navigated = window->navigate(*target); !navigated) return navigated;
    platform::bring_forward(*window);
    return {};
  }
  auto created = app.create_window(window_settings(shell, app, route.window, route.path));
  if (!created) return std::unexpected(created.error());
  platform::bring_forward(**created);
  return {};
}

}  // namespace ostrel
