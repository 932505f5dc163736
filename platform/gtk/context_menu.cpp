// The context menu of a window's pages (context_menu.hpp).

#include "context_menu.hpp"

#include <vector>

namespace platform::gtk {
namespace {

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*,
                         WebKitWebView*) {
  drop_unwanted_menu_items(menu, inspector_enabled());
  // TRUE stops WebKit's own handling, so no menu opens; FALSE lets it go on and show the menu as
  // trimmed in place.
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

}  // namespace

SignalGuard trim_context_menus(WebKitWebView* view) {
  return connect<&on_context_menu>(view, "context-menu", view);
}

bool inspector_enabled() {
#ifdef OSTREL_WEB_INSPECTOR
  return true;
#else
  return false;
#endif
}

void drop_unwanted_menu_items(WebKitContextMenu* menu, bool inspector) {
  // Items are gathered first and removed after the walk, because a removal changes the very list
  // the loop is stepping through.
  std::vector<WebKitContextMenuItem*> unwanted;
  for (GList* entry = webkit_context_menu_get_items(menu); entry != nullptr; entry = entry->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(entry->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
        unwanted.push_back(item);
        break;
      case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
        if (!inspector) unwanted.push_back(item);
        break;
      default:
        break;
    }
  }
  for (WebKitContextMenuItem* item : unwanted) webkit_context_menu_remove(menu, item);
  // Separators left at either end or next to each other by the removals go
  // too: a separator stays only between two items.
  std::vector<WebKitContextMenuItem*> separators;
  // The last separator seen after an item, its fate open until another item follows. With S for a
  // separator, the menu S, Back, S, S loses its first S (no item yet) and its last (no item since
  // the one before); the middle one is left pending.
  WebKitContextMenuItem* pending = nullptr;
  bool after_item = false;
  for (GList* entry = webkit_context_menu_get_items(menu); entry != nullptr; entry = entry->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(entry->data);
    if (!webkit_context_menu_item_is_separator(item)) {
      // An item now stands on both sides of the pending separator, so it is kept.
      pending = nullptr;
      after_item = true;
    } else if (!after_item) {
      separators.push_back(item);
    } else {
      pending = item;
      after_item = false;
    }
  }
  // No item came after this separator, so it would trail the menu; a menu of separators alone
  // leaves nothing pending, as each was already listed above.
  if (pending != nullptr) separators.push_back(pending);
  for (WebKitContextMenuItem* item : separators) webkit_context_menu_remove(menu, item);
}

}  // namespace platform::gtk
