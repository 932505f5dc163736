#pragma once

// What a window's pages are granted: the engine denies every permission
// request nobody answers, except pointer lock, which it grants by default
// and the window denies, so that a page never captures the user's pointer.

#include <webkit/webkit.h>

#include "gobject.hpp"

namespace platform::gtk {

// Answers the permission requests of `view` for as long as the guard lasts.
SignalGuard answer_permission_requests(WebKitWebView* view);

}  // namespace platform::gtk
