#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

// Items of the platform's default menu that act on the application or on the
// focused window by themselves.
enum class StandardItem {
  CloseWindow,
  Quit,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  ToggleFullScreen,
  Minimize,
  Maximize,
  // Puts the program's versions, renderer, URL scheme registration and log
  // file on the clipboard, for a support request.
  CopyDiagnostics,
  About,
  // Browsing items that act on the focused window's web view.
  Print,
  Find,
  FindNext,
  FindPrevious,
  Reload,
  Back,
  Forward,
  ZoomIn,
  ZoomOut,
  ActualSize,
  Separator,
};

// Labels of items and titles of submenus may mark their access key: an
// underscore before a character makes it the key that chooses the entry
// from the keyboard ("_Go": Alt+G on the menu bar, G inside an open menu),
// and two underscores show one. The marker is never shown; a backend whose
// desktop has no access keys drops it.

// A command item: choosing it sends its id to the menu-event listener.
struct MenuItem {
  std::string id;
  std::string label;
  bool enabled = true;
  // Accelerator in the "CmdOrCtrl+Shift+K" syntax; empty when the item has
  // none, or when the text did not parse.
  std::string accelerator;
};

struct Submenu;
using MenuEntry = std::variant<MenuItem, StandardItem, Submenu>;

struct Submenu {
  std::string title;
  bool enabled = true;
  std::vector<MenuEntry> items;
};

struct Menu {
  std::vector<Submenu> submenus;
};

// Builds a command item; an accelerator text that does not parse
// ("CmdOrCtrl+Shift+K" syntax) leaves the item without one.
MenuItem make_menu_item(std::string id, std::string label, bool enabled,
                        std::string_view accelerator);

// The platform's default menu of standard items, shaped as its desktop
// expects (on Linux: File, Edit, View, Window and Help). Each backend
// provides its own.
Menu default_menu(std::string_view product_name);

}  // namespace platform
