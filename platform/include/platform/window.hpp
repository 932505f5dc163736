#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "url/url.hpp"

namespace platform {

struct Size {
  int width = 0;
  int height = 0;
};

enum class PageLoadEvent { Started, Finished };

inline std::string_view to_string(PageLoadEvent event) {
  return event == PageLoadEvent::Started ? "Started" : "Finished";
}

// The schemes of the web, whose pages come from a server.
inline constexpr std::array<std::string_view, 2> kWebSchemes = {"http", "https"};
// The schemes a web view loads as a document in any frame, besides the
// asset scheme: the web's and the engine's own. Anything else (mailto:,
// javascript:, ...) never becomes a page.
inline constexpr std::array<std::string_view, 5> kPageSchemes = {"http", "https", "about", "data",
                                                                 "blob"};

inline bool is_web_scheme(std::string_view scheme) {
  return std::ranges::find(kWebSchemes, scheme) != kWebSchemes.end();
}
inline bool is_page_scheme(std::string_view scheme) {
  return std::ranges::find(kPageSchemes, scheme) != kPageSchemes.end();
}

// The frame a navigation loads into, or for a new-window request the frame
// that asked. The engine does not always tell before the request is sent:
// Unknown is a navigation the backend could not place yet.
enum class Frame { Top, Sub, Unknown };

struct NavigationRequest {
  url::Url url;
  Frame frame = Frame::Top;
};

// The answer to a navigation. DecideOnResponse is only meaningful for an
// Unknown frame: the handler is asked again once the frame is known, before
// anything of the navigation is shown. Where the top document can tell, that
// is before the request goes out (a navigation that none of its frames loads
// is the top frame's); otherwise the request goes out and the response
// tells. Asked again, that answer counts as Refuse.
enum class NavigationVerdict { Allow, Refuse, DecideOnResponse };

// Why a top-frame load failed. Cancelled loads, loads that a policy decision
// interrupted (a download ends its load that way) and HTTP error statuses
// are not failures and are never reported.
enum class LoadFailureKind {
  // The network path failed: connection refused, name resolution, time-out,
  // network unreachable.
  Network,
  // The server's TLS certificate was not trusted; the load was stopped
  // before any request was sent over the connection.
  Insecure,
  // Anything else the engine reports.
  Other,
};

struct LoadFailure {
  LoadFailureKind kind = LoadFailureKind::Other;
  // The engine's description, for the log.
  std::string message;
};

// The address given for a page load whose real address cannot be read.
inline const url::Url& unknown_page_url() {
  static const url::Url blank = *url::Url::parse("about:blank");
  return blank;
}

// How a download that a handler kept ended: the file it was saved to, or why
// it failed.
struct DownloadOutcome {
  std::string file_name;
  Result<std::string> saved_path;
};

// Handlers of a window's web view. The platform delivers them on the main
// thread. Each may be left empty.
struct WebViewHandlers {
  // A top-frame or subframe navigation is about to happen. An empty handler
  // allows everything.
  std::function<NavigationVerdict(const NavigationRequest& request)> on_navigation;
  // A page asked for a new window. The platform never opens one itself.
  std::function<void(const NavigationRequest& request)> on_new_window;
  // The top frame started or finished loading a page. When the backend
  // cannot read the page's address, `url` is unknown_page_url().
  std::function<void(std::string_view window_label, const url::Url& url, PageLoadEvent event)>
      on_page_load;
  // The top frame failed to load `url`. Returns true when the program shows
  // its own page instead, which keeps the engine's error page away.
  std::function<bool(const url::Url& url, const LoadFailure& failure)> on_load_failed;
  // The process that ran the window's pages ended without being asked to;
  // `page` is the page it showed, when there was one. The view stays empty
  // until the program reloads or navigates it.
  std::function<void(const std::optional<url::Url>& page)> on_web_process_ended;
  // A page of the window started a download; `page` is what the window shows
  // (nullopt before its first load). True keeps the download, false cancels
  // it before anything is written. No handler keeps none.
  std::function<bool(const std::optional<url::Url>& page)> on_download;
  // A kept download was saved or failed. A download cancelled by
  // on_download is not reported.
  std::function<void(const DownloadOutcome& outcome)> on_download_finished;
};

struct WindowSettings {
  std::string label;
  std::string title;
  // An absolute URL, or a URL relative to the asset scheme's root
  // ("index.html?path=%2F" resolves to what asset_url gives for
  // "/index.html?path=%2F").
  std::string url;
  Size inner_size{800, 600};
  std::optional<Size> min_inner_size;
  // Runs in the top frame only, at document start, before page scripts.
  std::string initialization_script;
  WebViewHandlers handlers;
};

// A window owned by the platform. The program never keeps one: it looks
// windows up by label each time. Every method must be called on the main
// thread (handlers and tasks run there).
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual Status navigate(const url::Url& url) = 0;
  // Loads the current page again.
  virtual Status reload() = 0;
  virtual Status unminimize() = 0;
  virtual Status show() = 0;
  virtual Status set_focus() = 0;
};

// Whether bringing a window forward also shows it.
enum class ShowWindow { Yes, No };

// Brings `window` in front of the user: un-minimises it, shows it (unless
// `show` is No) and gives it the keyboard focus, in that order. Each request
// is made whatever became of the one before, and none of their results is
// returned: they only make the window easier to see, and a refusal changes
// nothing the caller relies on. No is for a request that restores and
// focuses the window as it stands, such as a second launch of the program,
// which asks nothing about whether the window is shown.
inline void bring_forward(Window& window, ShowWindow show = ShowWindow::Yes) {
  (void)window.unminimize();
  if (show == ShowWindow::Yes) (void)window.show();
  (void)window.set_focus();
}

}  // namespace platform
