// The navigation policy of every shell window: a window shows the product,
// a few service hosts, the boot page and blank frames; everything else
// leaves the window. The policy only decides: it reads no state, logs
// nothing and acts on nothing. The windows carry out what it decides
// (window_navigation.hpp).
#pragma once

#include "platform/window.hpp"
#include "url/url.hpp"

namespace ostrel {

struct NavigationDecision {
  enum class Action {
    // The web view loads the URL in place.
    Load,
    // Some redirects of the product arrive with their location written
    // twice; the window is sent to `url`, the location written once.
    Repair,
    // The system's default handler opens the URL, under the external-open
    // throttle.
    OpenExternally,
    // An identity provider that refuses embedded sign-in: the window shows
    // the sign-in help screen.
    ShowSignInHelp,
    // Refused, with a warning.
    Block,
    // The frame is not known yet and the answer depends on it: decided once
    // the response tells.
    DecideOnResponse,
  };

  Action action;
  // The URL asked for, or the repaired one.
  url::Url url;
  // Decided by the subframe rule, which only loads or blocks.
  bool subframe = false;

  friend bool operator==(const NavigationDecision&, const NavigationDecision&) = default;
};

// The policy of a window's top frame, for a shell whose product lives at
// `product_origin`.
NavigationDecision decide_top_frame(const url::Url& product_origin, const url::Url& url);

// The same policy for a navigation whose frame the platform reports. The top
// frame gets decide_top_frame. A subframe stays the product's embed: http,
// https, about, data and blob load in place and nothing ever leaves the
// window; other schemes are blocked. A navigation that may be either is
// decided at once when the answer does not depend on the frame, and
// otherwise waits for the response, which tells.
NavigationDecision decide_frame(const url::Url& product_origin,
                                const platform::NavigationRequest& request);

}  // namespace ostrel
