// The menus' standard items (standard_items.hpp): their actions, labels
// and keys, and what each does.

#include "standard_items.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace platform::gtk {
namespace {

// Drives the standard menu items from one table: the constructor makes an application action for
// each row and sets its keys, and standard_entry gives menus the matching "app." name and label.
// An activated action reaches on_action, which finds its row by name and hands the item to run;
// run then acts on GTK's active window, on the shell window through edit or browse, or on the
// application through targets_. follow_history keeps Back and Forward enabled only while the
// active shell window can go that way.
struct StandardAction {
  StandardItem item;
  const char* action;  // in the "app." namespace
  const char* label;
  // Up to three accelerators; unused places stay nullptr.
  std::array<const char*, 3> accelerators;
};

// The labels mark their access keys with the letters GNOME applications
// use; GTK reads the markers of a menu model's labels itself.
// Editing keys (copy, paste...) are left to the web view, which handles them
// in its own way for text fields and selections; only the menu items run
// the editing commands. Zoom In answers Ctrl with "+" or "=" on the main
// keys (one key on most layouts) and on the keypad.
constexpr std::array<StandardAction, 23> kStandardActions{{
    {StandardItem::CloseWindow, "close-window", "_Close Window", {"<Primary>w"}},
    {StandardItem::Quit, "quit", "_Quit", {"<Primary>q"}},
    {StandardItem::Undo, "undo", "_Undo", {}},
    {StandardItem::Redo, "redo", "_Redo", {}},
    {StandardItem::Cut, "cut", "Cu_t", {}},
    {StandardItem::Copy, "copy", "_Copy", {}},
    {StandardItem::Paste, "paste", "_Paste", {}},
    {StandardItem::SelectAll, "select-all", "Select _All", {}},
    {StandardItem::ToggleFullScreen, "toggle-fullscreen", "Toggle Full _Screen", {"F11"}},
    {StandardItem::Minimize, "minimize", "Mi_nimize", {}},
    {StandardItem::Maximize, "maximize", "Ma_ximize", {}},
    {StandardItem::CopyDiagnostics, "copy-diagnostics", "Copy _Diagnostics", {}},
    {StandardItem::About, "about", "_About", {}},
    {StandardItem::Print, "print", "_Print\u2026", {"<Primary>p"}},
    {StandardItem::Find, "find", "_Find\u2026", {"<Primary>f"}},
    {StandardItem::FindNext, "find-next", "Find Ne_xt", {"<Primary>g"}},
    {StandardItem::FindPrevious, "find-previous", "Find Pre_vious", {"<Primary><Shift>g"}},
    {StandardItem::Reload, "reload", "_Reload", {"F5", "<Primary>r"}},
    {StandardItem::Back, "back", "_Back", {"<Alt>Left"}},
    {StandardItem::Forward, "forward", "_Forward", {"<Alt>Right"}},
    {StandardItem::ZoomIn,
     "zoom-in",
     "Zoom _In",
     {"<Primary>plus", "<Primary>equal", "<Primary>KP_Add"}},
    {StandardItem::ZoomOut, "zoom-out", "Zoom _Out", {"<Primary>minus", "<Primary>KP_Subtract"}},
    {StandardItem::ActualSize, "actual-size", "_Actual Size", {"<Primary>0", "<Primary>KP_0"}},
}};

// A linear search that returns null for an item without a row, such as Separator. follow_history
// and standard_entry use the result unchecked, so an item they pass must have a row in the table.
const StandardAction* standard_action(StandardItem item) {
  for (const StandardAction& action : kStandardActions) {
    if (action.item == item) return &action;
  }
  return nullptr;
}

}  // namespace

// Keeps `manifest` by reference and `application` as a bare pointer, so both must outlive this
// object. `targets.active_window` must be callable already, because follow_history calls it before
// the constructor returns.
StandardItems::StandardItems(GtkApplication* application, const Manifest& manifest, Targets targets)
    : application_(application), manifest_(manifest), targets_(std::move(targets)) {
  for (const StandardAction& standard : kStandardActions) {
    auto action = adopt(g_simple_action_new(standard.action, nullptr));
    // The handler gets `this` as its data, so the guard is kept in signals_ and the connection
    // lasts no longer than this object.
    signals_.push_back(connect<&StandardItems::on_action>(action.get(), "activate", this));
    // The map takes its own reference, so the action lives on when `action` goes out of scope.
    g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(action.get()));
    // Rows fill their accelerators from the front, so an empty first place means that the item has
    // no keys.
    if (standard.accelerators[0] != nullptr) {
      const std::string detailed = std::string("app.") + standard.action;
      // One place more than a row has: GTK reads the list up to a nullptr. Zoom In fills all three
      // of its places, and the fourth stays null to end the list.
      std::array<const char*, 4> accels{};
      std::ranges::copy(standard.accelerators, accels.begin());
      gtk_application_set_accels_for_action(application_, detailed.c_str(), accels.data());
    }
  }
  signals_.push_back(
      connect<&StandardItems::on_active_window>(application_, "notify::active-window", this));
  // New actions start out enabled, so Back and Forward are set once here without waiting for a
  // change of window.
  follow_history();
}

void StandardItems::follow_history() {
  ShellWindow* window = targets_.active_window();
  const auto enable = [this](StandardItem item, bool enabled) {
    // The lookup lends a pointer that the map owns, so nothing is released here. The cast holds
    // because the constructor added these actions as GSimpleAction.
    GAction* action =
        g_action_map_lookup_action(G_ACTION_MAP(application_), standard_action(item)->action);
    g_simple_action_set_enabled(G_SIMPLE_ACTION(action), enabled);
  };
  // Without an active shell window both items are disabled.
  enable(StandardItem::Back, window != nullptr && window->steps().can_go_back());
  enable(StandardItem::Forward, window != nullptr && window->steps().can_go_forward());
}

void StandardItems::on_active_window(GtkApplication*, GParamSpec*, StandardItems* self) {
  self->follow_history();
}

StandardEntry standard_entry(StandardItem item, const Manifest& manifest) {
  const StandardAction* action = standard_action(item);
  std::string label = action->label;
  // The product name is text: an underscore in it is doubled so that GTK
  // shows it instead of taking the next letter for the access key.
  if (item == StandardItem::About) {
    // For the product name "my_app" the label becomes "_About my__app", which GTK shows as "About
    // my_app" with A as the access key.
    label += ' ';
    for (const char c : manifest.product_name) label.append(c == '_' ? 2 : 1, c);
  }
  return {.action = std::string("app.") + action->action, .label = std::move(label)};
}

void StandardItems::on_action(GSimpleAction* action, GVariant*, StandardItems* self) {
  const std::string_view name = g_action_get_name(G_ACTION(action));
  for (const StandardAction& standard : kStandardActions) {
    // Comparing a string_view with a C string compares the characters, not the pointers. Action
    // names are unique in the table, so one activation runs one item.
    if (name == standard.action) self->run(standard.item);
  }
}

// Does nothing when no shell window is active. The command goes to that window's web view, which
// applies it to its own focus and selection.
void StandardItems::edit(const char* command) {
  if (ShellWindow* window = targets_.active_window()) {
    webkit_web_view_execute_editing_command(window->web_view(), command);
  }
}

// Takes a plain function pointer, so the lambdas that run passes cannot capture anything; what
// they need must come from `window`.
void StandardItems::browse(void (*action)(ShellWindow& window)) {
  if (ShellWindow* window = targets_.active_window()) action(*window);
}

void StandardItems::run(StandardItem item) {
  // This may be any window of the application, a dialog too, or null. Closing, minimizing,
  // maximizing and full screen act on it, whereas edit and browse ask targets_ for a shell window.
  GtkWindow* active = gtk_application_get_active_window(application_);
  // A new item needs both a row in kStandardActions and a case here: without the row it has no
  // action, and without the case activating it does nothing.
  switch (item) {
    case StandardItem::CloseWindow:
      // A shell window asks its page first; any other window just closes.
      if (active != nullptr) gtk_window_close(active);
      break;
    case StandardItem::Quit:
      targets_.quit();
      break;
    case StandardItem::Print:
      browse([](ShellWindow& window) { window.printing().print(); });
      break;
    case StandardItem::Find:
      browse([](ShellWindow& window) { window.find_bar().show(); });
      break;
    case StandardItem::FindNext:
      browse([](ShellWindow& window) { window.find_bar().find_again(false); });
      break;
    case StandardItem::FindPrevious:
      // The same call as for FindNext, with the flag set to search the other way.
      browse([](ShellWindow& window) { window.find_bar().find_again(true); });
      break;
    case StandardItem::Reload:
      browse([](ShellWindow& window) { (void)window.reload(); });
      break;
    case StandardItem::Back:
      browse([](ShellWindow& window) { window.steps().go_back(); });
      break;
    case StandardItem::Forward:
      browse([](ShellWindow& window) { window.steps().go_forward(); });
      break;
    case StandardItem::ZoomIn:
      browse([](ShellWindow& window) { window.steps().zoom(detail::ZoomStep::In); });
      break;
    case StandardItem::ZoomOut:
      browse([](ShellWindow& window) { window.steps().zoom(detail::ZoomStep::Out); });
      break;
    case StandardItem::ActualSize:
      // No step at all, rather than In or Out, stands for the return to actual size.
      browse([](ShellWindow& window) { window.steps().zoom(std::nullopt); });
      break;
    case StandardItem::Undo:
      edit(WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case StandardItem::Redo:
      edit(WEBKIT_EDITING_COMMAND_REDO);
      break;
    case StandardItem::Cut:
      edit(WEBKIT_EDITING_COMMAND_CUT);
      break;
    case StandardItem::Copy:
      edit(WEBKIT_EDITING_COMMAND_COPY);
      break;
    case StandardItem::Paste:
      edit(WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case StandardItem::SelectAll:
      edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case StandardItem::ToggleFullScreen:
      if (active == nullptr) break;
      // The direction comes from the window's present state, not from a flag kept here, so the
      // toggle stays right when full screen was entered or left by other means.
      if (gtk_window_is_fullscreen(active)) {
        gtk_window_unfullscreen(active);
      } else {
        gtk_window_fullscreen(active);
      }
      break;
    case StandardItem::Minimize:
      if (active != nullptr) gtk_window_minimize(active);
      break;
    case StandardItem::Maximize:
      if (active == nullptr) break;
      // Toggled from the window's own state, as full screen is.
      if (gtk_window_is_maximized(active)) {
        gtk_window_unmaximize(active);
      } else {
        gtk_window_maximize(active);
      }
      break;
    case StandardItem::About: {
      // A null `active` is allowed and leaves the dialog without a parent. The arguments are pairs
      // of property name and value whose types the compiler does not check, and the final nullptr
      // ends them.
      gtk_show_about_dialog(active, "program-name", manifest_.product_name.c_str(), "version",
                            manifest_.version.c_str(), "comments", manifest_.description.c_str(),
                            "modal", TRUE, nullptr);
      break;
    }
    case StandardItem::CopyDiagnostics:
      targets_.copy_diagnostics();
      break;
    // A separator has no row and so no action; on_action never passes it.
    case StandardItem::Separator:
      break;
  }
}

}  // namespace platform::gtk
