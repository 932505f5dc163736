#pragma once

// What a window's web view does beyond showing pages: download links, the
// context menu and the inspector switch (see browsing.cpp), and the
// leave-page prompt (leave_prompt.cpp).

#include <webkit/webkit.h>

#include <string>
#include <string_view>

namespace platform::gtk {

// The top frame's watch over download links whose URL only the page can
// load (blob: and data:), and the message handler it reports them to.
std::string download_link_script(std::string_view secret);
inline constexpr const char* kDownloadLinkHandlerName = "webshellDownloadLink";
// Removes the context menu items that would open another window, save a
// linked file past the download rules, or (without the inspector) inspect
// the page.
void drop_unwanted_menu_items(WebKitContextMenu* menu, bool inspector);
// Whether this build lets the web inspector open.
bool inspector_enabled();
// Shows the leave-page prompt for a page's beforeunload `dialog` over
// `parent` and answers the engine when the user has chosen; only "Leave
// Page" leaves.
void ask_before_leaving(GtkWindow* parent, WebKitScriptDialog* dialog);

}  // namespace platform::gtk
