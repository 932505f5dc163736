// The two kinds of shell window and the routes they are asked to show.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace ostrel {

// The target of log lines about what happens in shell windows.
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

// A product path resolved against `product_origin`, or
// "invalid app path: " followed by the parser's error. A path that resolves
// to another origin ("//host/x", a full URL) is refused the same way: a
// shell window is only ever sent to the product.
std::expected<url::Url, std::string> app_url(const url::Url& product_origin, std::string_view path);

}  // namespace ostrel
