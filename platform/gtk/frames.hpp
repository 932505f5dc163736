#pragma once

// Which frame a navigation loads into, asked of the top document where the
// request does not tell.

#include <webkit/webkit.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "browsing.hpp"

namespace platform::gtk {

// Asks the top document of `view` whether one of its frames loads `url`,
// which `source` started. `answer` runs once on the main thread with true
// or false, or with nullopt and why the page could not say.
void ask_for_frame(WebKitWebView* view, std::string_view url, detail::NavigationSource source,
                   std::function<void(std::optional<bool> in_a_frame, std::string why)> answer);

}  // namespace platform::gtk
