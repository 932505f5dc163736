// The navigation policy of every shell window: a window shows the product,
// a few service hosts, the boot page and blank frames; everything else
// leaves the window.
#pragma once

#include <string_view>

#include "platform/app.hpp"
#include "platform/window.hpp"
#include "url/url.hpp"

namespace ostrel {

// The policy of a window's top frame. Returns true to let the web
// view load `url`; for everything it refuses it performs or schedules the
// matching action itself (a browser open, the sign-in help screen, a repaired
// navigation) and logs what it did.
bool decide_navigation(platform::App& app, std::string_view label, const url::Url& url);

// The same policy for a navigation whose frame the platform reports. The top
// frame gets decide_navigation. A subframe stays the product's embed: http,
// https, about, data and blob load in place and nothing ever leaves the
// window; other schemes are blocked with the usual warning. A navigation
// that may be either is decided at once when the answer does not depend on
// the frame, and otherwise waits for the response, which tells.
platform::NavigationVerdict decide_frame_navigation(platform::App& app, std::string_view label,
                                                    const platform::NavigationRequest& request);

}  // namespace ostrel
