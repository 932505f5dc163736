// The default menu as a Linux menu bar shows it.

#include "platform/menu.hpp"

namespace platform {

// The Linux menu bar has no application submenu, which is the only place
// that would carry the product name; the backend names the product in the
// About item and dialog from the manifest instead.
Menu default_menu([[maybe_unused]] std::string_view product_name) {
  using enum StandardItem;
  return Menu{
      .submenus = {
          Submenu{.title = "_File", .items = {Print, Separator, CloseWindow, Separator, Quit}},
          Submenu{.title = "_Edit",
                  .items = {Undo, Redo, Separator, Cut, Copy, Paste, SelectAll, Separator, Find,
                            FindNext, FindPrevious}},
          Submenu{.title = "_View",
                  .items = {Reload, Back, Forward, Separator, ZoomIn, ZoomOut, ActualSize,
                            Separator, ToggleFullScreen}},
          Submenu{.title = "_Window", .items = {Minimize, Maximize}},
          Submenu{.title = "_Help", .items = {CopyDiagnostics, Separator, About}},
      }};
}

}  // namespace platform
