#pragma once

// Which frame a navigation loads into. The engine does not say before the
// request goes out: it is inferred from the request where that can tell,
// and otherwise asked of the top document.

#include <webkit/webkit.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window.hpp"

namespace platform::gtk {

// The serialised origin of `uri`, or "" when it does not parse.
std::string origin_of(const char* uri);

// The frame of `action`, inferred from its Referer, its kind and its target,
// where `committed_origin` is the origin the top frame shows; Unknown where
// those do not tell.
Frame frame_of(WebKitNavigationAction* action, std::string_view committed_origin);

// Whether the top document can say which frame `action` is for: not for
// redirects, history and reloads, which bring back what any frame showed.
bool may_ask_for_frame(WebKitNavigationAction* action);

// Asks the top document of `view` whether one of its frames loads `url`.
// `answer` runs once on the main thread with true or false, or with nullopt
// and why the page could not say.
void ask_for_frame(WebKitWebView* view, std::string_view url,
                   std::function<void(std::optional<bool> in_a_frame, std::string why)> answer);

}  // namespace platform::gtk
