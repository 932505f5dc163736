#include "windows.hpp"

#include <utility>

#include "bridge.hpp"
#include "config.hpp"
#include "navigation_policy.hpp"
#include "platform/assets.hpp"
#include "platform/log.hpp"
#include "shared_state.hpp"

namespace ostrel {
namespace {

constexpr platform::Size kInnerSize{1280, 860};
constexpr platform::Size kMinInnerSize{390, 640};

// The boot page's address on the asset scheme, without a query.
const url::Url& boot_page_base() {
  static const url::Url base = [] {
    auto parsed = platform::asset_url(kShellKind, "/index.html");
    if (!parsed) verified_fact_failed("local page URL is valid");
    return *std::move(parsed);
  }();
  return base;
}

std::string boot_page_query(std::string_view name, std::string_view value) {
  return url::form::serialize({{std::string(name), std::string(value)}});
}

url::Url boot_page_with(const url::form::Pairs& pairs) {
  url::Url page = boot_page_base();
  page.set_search(url::form::serialize(pairs));
  return page;
}

url::Url boot_page_with(std::string_view name, std::string_view value) {
  return boot_page_with({{std::string(name), std::string(value)}});
}

std::string_view reason_of(FailureScreen screen) {
  switch (screen) {
    case FailureScreen::Offline:
      return "offline";
    case FailureScreen::Insecure:
      return "insecure";
    case FailureScreen::Crashed:
      return "crashed";
  }
  return "offline";
}

bool is_boot_page(const url::Url& url) { return platform::is_asset_url(kShellKind, url); }

void on_page_load(platform::App& app, std::string_view label, const url::Url& url,
                  platform::PageLoadEvent event) {
  platform::log::debug(kWindowsLogTarget, "page load " + std::string(platform::to_string(event)) +
                                              " " + std::string(url.scheme()) + "://" +
                                              std::string(url.hostname()));
  if (event != platform::PageLoadEvent::Started) return;
  // Every start counts, whatever the page: from now on routes for this
  // window are applied at once.
  auto held = shared_record<PendingRoutes>(app).mark_started(std::string(label));
  if (held) navigate_shell_window(app, std::string(label), boot_page_url(*held));
}

// A page may ask for a new window, but the shell keeps to its two windows:
// what the policy allows opens in the asking window instead. A frame the
// product embeds opens nothing, and neither does a request for an empty
// window: loaded in place it would blank the product page.
void on_new_window(platform::App& app, const std::string& label,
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
  if (!decide_navigation(app, label, url)) return;
  platform::Window* window = app.get_window(label);
  if (!window) return;
  if (auto navigated = window->navigate(url); !navigated) {
    platform::log::warn(kWindowsLogTarget,
                        "could not open a new-window request in place: " + navigated.error());
  }
}

// A top-frame load failed. A page the window was never going to show (the
// frame was not known when it was asked for) gets what the policy does with
// it; a page that belongs in the window is replaced by the boot page's
// screen for the failure. Other failures keep the engine's error page.
bool on_load_failed(platform::App& app, const std::string& label, const url::Url& url,
                    const platform::LoadFailure& failure) {
  if (is_boot_page(url)) return false;
  std::optional<FailureScreen> screen;
  if (failure.kind == platform::LoadFailureKind::Network) screen = FailureScreen::Offline;
  if (failure.kind == platform::LoadFailureKind::Insecure) screen = FailureScreen::Insecure;
  if (!screen) {
    platform::log::warn(kWindowsLogTarget, "a page failed to load: " + failure.message);
    return false;
  }
  if (!decide_navigation(app, label, url)) return true;
  platform::log::warn(kWindowsLogTarget, "a page failed to load, showing the " +
                                             std::string(reason_of(*screen)) +
                                             " screen: " + failure.message);
  navigate_shell_window(app, label, failure_screen_url(*screen, url));
  return true;
}

// The first unexpected end reloads the page; a second one soon after shows
// the crash screen, so a page that crashes its process does not loop.
void on_web_process_ended(platform::App& app, const std::string& label,
                          const std::optional<url::Url>& page) {
  const bool again =
      shared_record<WebProcessEnds>(app).note_end(label, WebProcessEnds::Clock::now());
  platform::Window* window = app.get_window(label);
  if (!again || !page) {
    platform::log::warn(kWindowsLogTarget, "the web content process of window " + label +
                                               " ended unexpectedly; reloading the page");
    if (window) {
      if (auto reloaded = window->reload(); !reloaded) {
        platform::log::warn(kWindowsLogTarget,
                            "could not reload a shell window: " + reloaded.error());
      }
    }
    return;
  }
  platform::log::warn(kWindowsLogTarget, "the web content process of window " + label +
                                             " ended again within 30 s; showing the crash screen");
  navigate_shell_window(app, label, failure_screen_url(FailureScreen::Crashed, *page));
}

platform::WindowSettings window_settings(platform::App& app, WindowKind kind,
                                         std::string_view path) {
  const std::string label(window_label(kind));
  platform::WindowSettings settings;
  settings.label = label;
  settings.title = window_title(kind);
  // The platform resolves this against the asset scheme's root, which gives
  // the same address as boot_page_url.
  settings.url = "index.html?" + boot_page_query("path", path);
  settings.inner_size = kInnerSize;
  settings.min_inner_size = kMinInnerSize;
  // Filled in anew for every window; it installs the bridge only on pages of
  // the product origin.
  settings.initialization_script = bridge_script();
  // The handlers keep the application by reference: it outlives every
  // window. The window is found again by label whenever it is needed.
  settings.handlers.on_navigation = [&app, label](const platform::NavigationRequest& request) {
    return decide_frame_navigation(app, label, request);
  };
  settings.handlers.on_new_window = [&app, label](const platform::NavigationRequest& request) {
    on_new_window(app, label, request);
  };
  settings.handlers.on_load_failed = [&app, label](const url::Url& url,
                                                   const platform::LoadFailure& failure) {
    return on_load_failed(app, label, url, failure);
  };
  settings.handlers.on_web_process_ended = [&app, label](const std::optional<url::Url>& page) {
    on_web_process_ended(app, label, page);
  };
  settings.handlers.on_download = keep_download;
  settings.handlers.on_download_finished = [&app, label](const platform::DownloadOutcome& outcome) {
    report_download(app, label, outcome);
  };
  settings.handlers.on_page_load = [&app](std::string_view window, const url::Url& url,
                                          platform::PageLoadEvent event) {
    on_page_load(app, window, url, event);
  };
  return settings;
}

}  // namespace

std::string_view window_label(WindowKind kind) {
  return kind == WindowKind::Directory ? "main" : "dashboard";
}

std::string_view window_title(WindowKind kind) {
  return kind == WindowKind::Directory ? "Ostrel Directory" : "Ostrel Directory Dashboard";
}

std::string_view window_kind_name(WindowKind kind) {
  return kind == WindowKind::Directory ? "Directory" : "Dashboard";
}

url::Url boot_page_url(std::string_view path) { return boot_page_with("path", path); }

url::Url sign_in_help_url() { return boot_page_with("reason", "browser-sign-in"); }

url::Url failure_screen_url(FailureScreen screen, const url::Url& page) {
  url::form::Pairs pairs{{"reason", std::string(reason_of(screen))}};
  if (page.origin() == product_origin().origin()) {
    pairs.emplace_back("path", std::string(page.pathname()) + std::string(page.search()) +
                                   std::string(page.hash()));
  }
  return boot_page_with(pairs);
}

bool WebProcessEnds::note_end(const std::string& label, Clock::time_point now) {
  std::scoped_lock lock(mutex_);
  auto [entry, first] = last_end_.try_emplace(label, now);
  if (first) return false;
  const bool again = now - entry->second < kRepeatWindow;
  entry->second = now;
  return again;
}

std::expected<url::Url, std::string> app_url(std::string_view path) {
  auto resolved = url::Url::parse(path, &product_origin());
  if (!resolved) return std::unexpected("invalid app path: " + resolved.error());
  if (resolved->origin() != product_origin().origin()) {
    return std::unexpected("invalid app path: the path leaves the product origin");
  }
  return resolved;
}

bool keep_download(const std::optional<url::Url>& page) {
  return page && page->origin() == product_origin().origin();
}

void report_download(platform::App& app, std::string_view label,
                     const platform::DownloadOutcome& outcome) {
  const std::string name = outcome.file_name.empty() ? "A download" : outcome.file_name;
  const std::string body = outcome.saved_path
                               ? name + " was saved."
                               : name + " could not be saved: " + outcome.saved_path.error();
  // The service answers later; the application outlives every notification.
  // A click brings the window of the download back on screen, if it still
  // exists.
  auto on_click = [&app, label = std::string(label)] {
    if (platform::Window* window = app.get_window(label)) platform::bring_forward(*window);
  };
  app.show_notification(outcome.saved_path ? "Download complete" : "Download failed", body,
                        std::move(on_click), [](platform::Status shown) {
                          if (!shown) {
                            platform::log::warn(
                                kWindowsLogTarget,
                                "could not show the download notification: " + shown.error());
                          }
                        });
}

bool PendingRoutes::hold_unless_started(const std::string& label, std::string path) {
  std::scoped_lock lock(mutex_);
  if (started_.contains(label)) return false;
  held_.insert_or_assign(label, std::move(path));
  return true;
}

std::optional<std::string> PendingRoutes::mark_started(const std::string& label) {
  std::scoped_lock lock(mutex_);
  started_.insert(label);
  auto entry = held_.extract(label);
  if (entry.empty()) return std::nullopt;
  return std::move(entry.mapped());
}

platform::Status open_route(platform::App& app, const Route& route) {
  const std::string label(window_label(route.window));
  if (platform::Window* window = app.get_window(label)) {
    // A web view that has not started loading yet is still about to load its
    // boot page; navigating it now would be overtaken by that first load, so
    // the route waits for the load to start.
    if (shared_record<PendingRoutes>(app).hold_unless_started(label, route.path)) {
      platform::bring_forward(*window);
      return {};
    }
    auto target = app_url(route.path);
    if (!target) return std::unexpected(target.error());
    if (auto navigated = window->navigate(*target); !navigated) return navigated;
    platform::bring_forward(*window);
    return {};
  }
  auto created = app.create_window(window_settings(app, route.window, route.path));
  if (!created) return std::unexpected(created.error());
  platform::bring_forward(**created);
  return {};
}

void navigate_shell_window(platform::App& app, std::string label, url::Url url) {
  app.spawn([&app, label = std::move(label), url = std::move(url)] {
    platform::Window* window = app.get_window(label);
    if (!window) return;
    if (auto navigated = window->navigate(url); !navigated) {
      platform::log::warn(kWindowsLogTarget,
                          "could not navigate a shell window: " + navigated.error());
    }
  });
}

void show_sign_in_help(platform::App& app, std::string label) {
  app.spawn([&app, label = std::move(label)] {
    platform::Window* window = app.get_window(label);
    if (!window) return;
    if (auto navigated = window->navigate(sign_in_help_url()); !navigated) {
      platform::log::warn(kWindowsLogTarget,
                          "could not show the sign-in help page: " + navigated.error());
    }
  });
}

}  // namespace ostrel
