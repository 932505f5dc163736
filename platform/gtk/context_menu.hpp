#pragma once

// The context menu of a window's pages, and the inspector switch it follows.

#include <webkit/webkit.h>

#include "gobject.hpp"

namespace platform::gtk {

// Removes the context menu items that would open another window, save a
// linked file past the download rules, or (without the inspector) inspect
// the page, and the separators the removals leave at an end or doubled.
void drop_unwanted_menu_items(WebKitContextMenu* menu, bool inspector);
// Whether this build lets the web inspector open.
bool inspector_enabled();
// Keeps the context menus of `view` to those items for as long as the
// guard lasts; a menu left empty is not shown at all.
SignalGuard trim_context_menus(WebKitWebView* view);

}  // namespace platform::gtk
