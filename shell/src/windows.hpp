// The shell windows: the two kinds, the routes they are asked to show, the
// boot page URL, routes waiting for a window, and the navigation policy that
// every window's web view consults.
#pragma once

#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/app.hpp"
#include "url/url.hpp"

namespace ostrel {

inline constexpr std::string_view kWindowsLogTarget = "ostrel_carrier_shell_lib::windows";

enum class WindowKind { Directory, Dashboard };

// "main" or "dashboard".
std::string_view window_label(WindowKind kind);
// The window title.
std::string_view window_title(WindowKind kind);

// What a shell window is asked to show: a product path ("/" followed by
// path, query and fragment) in the window of a kind.
struct Route {
  std::string path;
  WindowKind window;

  friend bool operator==(const Route&, const Route&) = default;
};

// The product's carrier search in the main window.
Route default_route();

// The boot page with `path` set to a product path: the page probes the
// product origin and then replaces itself with that path there.
url::Url boot_page_url(std::string_view path);
// The boot page showing the sign-in help screen.
url::Url sign_in_help_url();

// A product path resolved against the product origin, or
// "invalid app path: " followed by the parser's error.
std::expected<url::Url, std::string> app_url(std::string_view path);

// Routes that were asked for a window whose web view has not started loading
// yet. One mutex guards both collections; callers never hold it across a
// platform call.
class PendingRoutes {
 public:
  // Holds `path` for the window unless its web view has started loading a
  // page at least once, replacing any path held before. Returns whether the
  // path was held; when not, the caller applies it at once. Test and
  // insertion happen under one lock so that a route racing with the first
  // page load is either held and later released, or applied, never lost.
  bool hold_unless_started(const std::string& label, std::string path);

  // Records that the window's web view started loading and releases the
  // path held for it, if any.
  std::optional<std::string> mark_started(const std::string& label);

 private:
  std::mutex mutex_;
  // Labels stay here after their window closes: a window created again under
  // the same label takes routes at once rather than holding them.
  std::set<std::string> started_;
  std::map<std::string, std::string> held_;
};

// Shows the route in the window of its kind: creates the window on the boot
// page when it does not exist, otherwise sends it to the path and brings it
// forward. Returns the platform's or the URL parser's error text; it logs
// nothing, the caller decides what the error is worth.
platform::Status open_route(platform::App& app, const Route& route);

// Deferred window actions. They return at once; a task on the main loop
// looks the window up by label when it runs, does nothing when the window
// has gone, and logs a failure as a warning.
void navigate_shell_window(platform::App& app, std::string label, url::Url url);
void show_sign_in_help(platform::App& app, std::string label);

// The navigation policy of every shell window. Returns true to let the web
// view load `url`; for everything it refuses it performs or schedules the
// matching action itself (a browser open, the sign-in help screen, a repaired
// navigation) and logs what it did.
bool decide_navigation(platform::App& app, std::string_view label, const url::Url& url);

}  // namespace ostrel
