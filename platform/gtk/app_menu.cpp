// The application menu: a GMenu model shown as the menu bar of every window,
// with GActions on the application. Standard items act on the application or
// on the active shell window; command items send their id to the program's
// listener.

#include <algorithm>
#include <array>
#include <variant>

#include "app.hpp"
#include "platform/gtk/desktop.hpp"

namespace platform::gtk {
namespace {

struct StandardAction {
  StandardItem item;
  const char* action;  // in the "app." namespace
  const char* label;
  // Up to three accelerators; unused places stay nullptr.
  std::array<const char*, 3> accelerators;
};

// Editing keys (copy, paste...) are left to the web view, which handles them
// in its own way for text fields and selections; only the menu items run
// the editing commands. Zoom In answers Ctrl with "+" or "=" on the main
// keys (one key on most layouts) and on the keypad.
constexpr std::array<StandardAction, 23> kStandardActions{{
    {StandardItem::CloseWindow, "close-window", "Close Window", {"<Primary>w"}},
    {StandardItem::Quit, "quit", "Quit", {"<Primary>q"}},
    {StandardItem::Undo, "undo", "Undo", {}},
    {StandardItem::Redo, "redo", "Redo", {}},
    {StandardItem::Cut, "cut", "Cut", {}},
    {StandardItem::Copy, "copy", "Copy", {}},
    {StandardItem::Paste, "paste", "Paste", {}},
    {StandardItem::SelectAll, "select-all", "Select All", {}},
    {StandardItem::ToggleFullScreen, "toggle-fullscreen", "Toggle Full Screen", {"F11"}},
    {StandardItem::Minimize, "minimize", "Minimize", {}},
    {StandardItem::Maximize, "maximize", "Maximize", {}},
    {StandardItem::CopyDiagnostics, "copy-diagnostics", "Copy Diagnostics", {}},
    {StandardItem::About, "about", "About", {}},
    {StandardItem::Print, "print", "Print\u2026", {"<Primary>p"}},
    {StandardItem::Find, "find", "Find\u2026", {"<Primary>f"}},
    {StandardItem::FindNext, "find-next", "Find Next", {"<Primary>g"}},
    {StandardItem::FindPrevious, "find-previous", "Find Previous", {"<Primary><Shift>g"}},
    {StandardItem::Reload, "reload", "Reload", {"F5", "<Primary>r"}},
    {StandardItem::Back, "back", "Back", {"<Alt>Left"}},
    {StandardItem::Forward, "forward", "Forward", {"<Alt>Right"}},
    {StandardItem::ZoomIn,
     "zoom-in",
     "Zoom In",
     {"<Primary>plus", "<Primary>equal", "<Primary>KP_Add"}},
    {StandardItem::ZoomOut, "zoom-out", "Zoom Out", {"<Primary>minus", "<Primary>KP_Subtract"}},
    {StandardItem::ActualSize, "actual-size", "Actual Size", {"<Primary>0", "<Primary>KP_0"}},
}};

const StandardAction* standard_action(StandardItem item) {
  for (const StandardAction& action : kStandardActions) {
    if (action.item == item) return &action;
  }
  return nullptr;
}

void edit(GtkShellApp& app, const char* command) {
  if (ShellWindow* window = app.active_window()) {
    webkit_web_view_execute_editing_command(window->web_view(), command);
  }
}

// Runs a browsing action on the active shell window, if there is one.
void browse(GtkShellApp& app, void (*action)(ShellWindow& window)) {
  if (ShellWindow* window = app.active_window()) action(*window);
}

void run_standard(GtkShellApp& app, StandardItem item) {
  GtkWindow* active = gtk_application_get_active_window(app.application());
  switch (item) {
    case StandardItem::CloseWindow:
      // A shell window asks its page first; any other window just closes.
      if (active != nullptr) gtk_window_close(active);
      break;
    case StandardItem::Quit:
      app.quit();
      break;
    case StandardItem::Print:
      browse(app, [](ShellWindow& window) { window.print(); });
      break;
    case StandardItem::Find:
      browse(app, [](ShellWindow& window) { window.show_find_bar(); });
      break;
    case StandardItem::FindNext:
      browse(app, [](ShellWindow& window) { window.find_again(false); });
      break;
    case StandardItem::FindPrevious:
      browse(app, [](ShellWindow& window) { window.find_again(true); });
      break;
    case StandardItem::Reload:
      browse(app, [](ShellWindow& window) { (void)window.reload(); });
      break;
    case StandardItem::Back:
      browse(app, [](ShellWindow& window) { window.go_back(); });
      break;
    case StandardItem::Forward:
      browse(app, [](ShellWindow& window) { window.go_forward(); });
      break;
    case StandardItem::ZoomIn:
      browse(app, [](ShellWindow& window) { window.zoom(detail::ZoomStep::In); });
      break;
    case StandardItem::ZoomOut:
      browse(app, [](ShellWindow& window) { window.zoom(detail::ZoomStep::Out); });
      break;
    case StandardItem::ActualSize:
      browse(app, [](ShellWindow& window) { window.zoom(std::nullopt); });
      break;
    case StandardItem::Undo:
      edit(app, WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case StandardItem::Redo:
      edit(app, WEBKIT_EDITING_COMMAND_REDO);
      break;
    case StandardItem::Cut:
      edit(app, WEBKIT_EDITING_COMMAND_CUT);
      break;
    case StandardItem::Copy:
      edit(app, WEBKIT_EDITING_COMMAND_COPY);
      break;
    case StandardItem::Paste:
      edit(app, WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case StandardItem::SelectAll:
      edit(app, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case StandardItem::ToggleFullScreen:
      if (active == nullptr) break;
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
      if (gtk_window_is_maximized(active)) {
        gtk_window_unmaximize(active);
      } else {
        gtk_window_maximize(active);
      }
      break;
    case StandardItem::About: {
      const Manifest& manifest = app.manifest();
      gtk_show_about_dialog(active, "program-name", manifest.product_name.c_str(), "version",
                            manifest.version.c_str(), "comments", manifest.description.c_str(),
                            "modal", TRUE, nullptr);
      break;
    }
    case StandardItem::CopyDiagnostics:
      app.copy_diagnostics();
      break;
    case StandardItem::Separator:
      break;
  }
}

// A standard item's action was chosen; its name says which item.
void on_standard_action(GSimpleAction* action, GVariant*, GtkShellApp* app) {
  const std::string_view name = g_action_get_name(G_ACTION(action));
  for (const StandardAction& standard : kStandardActions) {
    if (name == standard.action) run_standard(*app, standard.item);
  }
}

// Builds the GMenu of one submenu's entries. Separators split the entries
// into sections, which is how a GMenu draws separating lines.
class MenuBuilder {
 public:
  MenuBuilder(GtkShellApp& app, std::map<std::string, std::string>& actions,
              std::vector<SignalGuard>& signals)
      : app_(app), actions_(actions), signals_(signals) {}

  GObjectPtr<GMenu> build(const std::vector<MenuEntry>& entries, bool enabled) {
    auto menu = adopt(g_menu_new());
    auto section = adopt(g_menu_new());
    for (const MenuEntry& entry : entries) {
      if (const auto* item = std::get_if<StandardItem>(&entry);
          item != nullptr && *item == StandardItem::Separator) {
        g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
        section = adopt(g_menu_new());
      } else {
        append(section.get(), entry, enabled);
      }
    }
    g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
    return menu;
  }

 private:
  void append(GMenu* menu, const MenuEntry& entry, bool enabled) {
    if (const auto* item = std::get_if<MenuItem>(&entry)) {
      const std::string action = "menu-item-" + std::to_string(actions_.size());
      actions_.emplace(action, item->id);
      auto simple = adopt(g_simple_action_new(action.c_str(), nullptr));
      g_simple_action_set_enabled(simple.get(), enabled && item->enabled);
      signals_.push_back(connect<&MenuBuilder::on_command>(simple.get(), "activate", &app_));
      g_action_map_add_action(G_ACTION_MAP(app_.application()), G_ACTION(simple.get()));
      const std::string detailed = "app." + action;
      // An accelerator that does not parse leaves the item without one.
      const std::string accelerator = gtk_accelerator(item->accelerator).value_or("");
      const char* accels[] = {accelerator.c_str(), nullptr};
      const char* none[] = {nullptr};
      gtk_application_set_accels_for_action(app_.application(), detailed.c_str(),
                                            accelerator.empty() ? none : accels);
      g_menu_append(menu, item->label.c_str(), detailed.c_str());
    } else if (const auto* standard = std::get_if<StandardItem>(&entry)) {
      const StandardAction* action = standard_action(*standard);
      const std::string detailed = std::string("app.") + action->action;
      std::string label = action->label;
      if (*standard == StandardItem::About) label += " " + app_.manifest().product_name;
      g_menu_append(menu, label.c_str(), detailed.c_str());
    } else {
      const auto& submenu = std::get<Submenu>(entry);
      auto model = build(submenu.items, enabled && submenu.enabled);
      g_menu_append_submenu(menu, submenu.title.c_str(), G_MENU_MODEL(model.get()));
    }
  }

  static void on_command(GSimpleAction* action, GVariant*, GtkShellApp* app) {
    app->dispatch_menu_action(g_action_get_name(G_ACTION(action)));
  }

  GtkShellApp& app_;
  std::map<std::string, std::string>& actions_;
  std::vector<SignalGuard>& signals_;
};

}  // namespace

void GtkShellApp::install_standard_actions() {
  for (const StandardAction& standard : kStandardActions) {
    auto action = adopt(g_simple_action_new(standard.action, nullptr));
    signals_.push_back(connect<&on_standard_action>(action.get(), "activate", this));
    g_action_map_add_action(G_ACTION_MAP(application_.get()), G_ACTION(action.get()));
    if (standard.accelerators[0] != nullptr) {
      const std::string detailed = std::string("app.") + standard.action;
      std::array<const char*, 4> accels{};
      std::ranges::copy(standard.accelerators, accels.begin());
      gtk_application_set_accels_for_action(application_.get(), detailed.c_str(), accels.data());
    }
  }
}

Status GtkShellApp::set_menu(const Menu& menu) {
  // A new menu replaces the command actions of the previous one.
  menu_signals_.clear();
  for (const auto& [action, id] : menu_actions_) {
    const std::string detailed = "app." + action;
    const char* none[] = {nullptr};
    gtk_application_set_accels_for_action(application_.get(), detailed.c_str(), none);
    g_action_map_remove_action(G_ACTION_MAP(application_.get()), action.c_str());
  }
  menu_actions_.clear();

  MenuBuilder builder(*this, menu_actions_, menu_signals_);
  auto bar = adopt(g_menu_new());
  for (const Submenu& submenu : menu.submenus) {
    auto model = builder.build(submenu.items, submenu.enabled);
    g_menu_append_submenu(bar.get(), submenu.title.c_str(), G_MENU_MODEL(model.get()));
  }
  gtk_application_set_menubar(application_.get(), G_MENU_MODEL(bar.get()));
  return {};
}

void GtkShellApp::dispatch_menu_action(const char* action) {
  auto it = menu_actions_.find(action);
  if (it == menu_actions_.end() || !menu_listener_) return;
  // The id is copied: the listener may install another menu.
  const std::string id = it->second;
  menu_listener_(*this, id);
}

}  // namespace platform::gtk
