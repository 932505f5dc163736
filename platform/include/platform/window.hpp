#pragma once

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

// Handlers of a window's web view. The platform delivers them on the main
// thread. Each may be left empty.
struct WebViewHandlers {
  // A main-frame or subframe navigation is about to happen: true lets it
  // proceed, false cancels it.
  std::function<bool(const url::Url& url)> on_navigation;
  // A page asked for a new window. The platform never opens one itself.
  std::function<void(const url::Url& url)> on_new_window;
  // The top frame started or finished loading a page.
  std::function<void(std::string_view window_label, const url::Url& url, PageLoadEvent event)>
      on_page_load;
};

struct WindowSettings {
  std::string label;
  std::string title;
  // An absolute URL, or a URL relative to the asset scheme's root
  // ("index.html?path=%2F" resolves to "<asset scheme>://localhost/index.html?path=%2F").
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
  virtual Status unminimize() = 0;
  virtual Status show() = 0;
  virtual Status set_focus() = 0;
};

}  // namespace platform
