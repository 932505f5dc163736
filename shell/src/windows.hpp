// The shell windows: the two kinds, the routes they are asked to show, the
// boot page URL, routes waiting for a window and what a window does when its
// page fails or its web content process ends. The navigation policy its web
// view consults has a header of its own.
#pragma once

#include <chrono>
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
// "Directory" or "Dashboard", as log lines name the kind.
std::string_view window_kind_name(WindowKind kind);

// What a shell window is asked to show: a product path ("/" followed by
// path, query and fragment) in the window of a kind.
struct Route {
  std::string path;
  WindowKind window;

  friend bool operator==(const Route&, const Route&) = default;
};

// The product's carrier search in the main window.
inline Route default_route() { return {"/dashboard/carriers?view=find", WindowKind::Directory}; }

// The boot page with `path` set to a product path: the page probes the
// product origin and then replaces itself with that path there.
url::Url boot_page_url(std::string_view path);
// The boot page showing the sign-in help screen.
url::Url sign_in_help_url();

// Why the boot page stands in for a product page that could not be shown.
enum class FailureScreen { Offline, Insecure, Crashed };

// The boot page showing the screen for a failure of `page`; its Try again
// or Reload button goes back to the page's product path. A page elsewhere
// than the product origin has no path there, and the button leads to the
// boot page's default path.
url::Url failure_screen_url(FailureScreen screen, const url::Url& page);

// A product path resolved against the product origin, or
// "invalid app path: " followed by the parser's error. A path that resolves
// to another origin ("//host/x", a full URL) is refused the same way: a
// shell window is only ever sent to the product.
std::expected<url::Url, std::string> app_url(std::string_view path);

// Downloads: a window keeps a download only while it shows a page of the
// product origin, and tells the user by notification when a kept one was
// saved or failed; a click on the notice brings the window labelled `label`
// forward.
bool keep_download(const std::optional<url::Url>& page);
void report_download(platform::App& app, std::string_view label,
                     const platform::DownloadOutcome& outcome);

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

// When each window's web content process last ended unexpectedly. One
// mutex guards the map; callers never hold it across a platform call.
class WebProcessEnds {
 public:
  using Clock = std::chrono::steady_clock;

  // A page whose process ends again this soon after the last end is taken
  // to crash it, and is not loaded once more by itself.
  static constexpr Clock::duration kRepeatWindow = std::chrono::seconds(30);

  // Records an end at `now` for the window; returns whether the one before
  // came less than kRepeatWindow earlier.
  bool note_end(const std::string& label, Clock::time_point now);

 private:
  std::mutex mutex_;
  std::map<std::string, Clock::time_point> last_end_;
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

}  // namespace ostrel
