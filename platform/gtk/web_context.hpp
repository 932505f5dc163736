#pragma once

// What every window's web view shares: the web context, which serves the
// asset scheme and checks spelling, and the network session, which keeps
// cookies and site data on disk.

#include <webkit/webkit.h>

#include <string>

#include "gobject.hpp"
#include "platform/app.hpp"

namespace platform::gtk {

// A web context of the application's own, checking spelling in the user's
// languages; no other web view shares it.
GObjectPtr<WebKitWebContext> make_web_context();

// The one network session of every window: cookies, local storage,
// IndexedDB and the HTTP cache under the user's data and cache folders for
// `bundle_id`, so that they outlive the process; third-party frames keep
// their cookies as `third_party_cookies` says.
GObjectPtr<WebKitNetworkSession> make_network_session(const std::string& bundle_id,
                                                      ThirdPartyCookies third_party_cookies);

}  // namespace platform::gtk
