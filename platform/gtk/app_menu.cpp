// The application menu (app_menu.hpp): a GMenu model shown as the menu bar
// of every window, with GActions on the application.

#include "app_menu.hpp"

#include <variant>

#include "platform/gtk/desktop.hpp"
#include "standard_items.hpp"

namespace platform::gtk {
namespace {

// Builds the GMenu of one submenu's entries. Separators split the entries
// into sections, which is how a GMenu draws separating lines.
class MenuBuilder {
 public:
  // The map and the vector are AppMenu's own, held by reference, so everything built here is
  // recorded there for install to undo when the next menu arrives.
  MenuBuilder(AppMenu& menu, GtkApplication* application, const Manifest& manifest,
              std::map<std::string, std::string>& actions, std::vector<SignalGuard>& signals)
      : menu_(menu),
        application_(application),
        manifest_(manifest),
        actions_(actions),
        signals_(signals) {}

  // Recurses through append for nested submenus. `enabled` carries the state of all enclosing
  // submenus down to the items. Entries A, Separator, B give two sections, one holding A and one
  // holding B.
  GObjectPtr<GMenu> build(const std::vector<MenuEntry>& entries, bool enabled) {
    auto menu = adopt(g_menu_new());
    auto section = adopt(g_menu_new());
    for (const MenuEntry& entry : entries) {
      if (const auto* item = std::get_if<StandardItem>(&entry);
          item != nullptr && *item == StandardItem::Separator) {
        // The menu keeps its own reference to the section, so `section` can be pointed at a fresh
        // one straight after.
        g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
        section = adopt(g_menu_new());
      } else {
        append(section.get(), entry, enabled);
      }
    }
    // Entries after the last separator, or all of them when there is none, are still only in
    // `section`; without this they would not be shown.
    g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
    return menu;
  }

 private:
  void append(GMenu* menu, const MenuEntry& entry, bool enabled) {
    if (const auto* item = std::get_if<MenuItem>(&entry)) {
      // The map grows by one with each command item, nested ones included, so its size gives a
      // name not yet taken: the first item is menu-item-0, the next menu-item-1.
      const std::string action = "menu-item-" + std::to_string(actions_.size());
      actions_.emplace(action, item->id);
      auto simple = adopt(g_simple_action_new(action.c_str(), nullptr));
      // An item can be chosen only if it and every submenu around it are enabled. A disabled
      // action also ignores its accelerator.
      g_simple_action_set_enabled(simple.get(), enabled && item->enabled);
      signals_.push_back(connect<&AppMenu::on_command>(simple.get(), "activate", &menu_));
      g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(simple.get()));
      // The action map knows the action by its bare name, while menus and accelerators need the
      // "app." scope in front.
      const std::string detailed = "app." + action;
      // An accelerator that does not parse leaves the item without one.
      const std::string accelerator = gtk_accelerator(item->accelerator).value_or("");
      const char* accels[] = {accelerator.c_str(), nullptr};
      const char* none[] = {nullptr};
      // A list holding only the terminating null removes whatever accelerators the action name
      // had.
      gtk_application_set_accels_for_action(application_, detailed.c_str(),
                                            accelerator.empty() ? none : accels);
      g_menu_append(menu, item->label.c_str(), detailed.c_str());
    } else if (const auto* standard = std::get_if<StandardItem>(&entry)) {
      // Standard items bring their own action name and are not entered in `actions_`, so
      // on_command does not report them to the listener.
      const StandardEntry shown = standard_entry(*standard, manifest_);
      g_menu_append(menu, shown.label.c_str(), shown.action.c_str());
    } else {
      const auto& submenu = std::get<Submenu>(entry);
      auto model = build(submenu.items, enabled && submenu.enabled);
      g_menu_append_submenu(menu, submenu.title.c_str(), G_MENU_MODEL(model.get()));
    }
  }

  AppMenu& menu_;
  GtkApplication* application_;
  const Manifest& manifest_;
  std::map<std::string, std::string>& actions_;
  std::vector<SignalGuard>& signals_;
};

}  // namespace

AppMenu::AppMenu(App& app, GtkApplication* application, const Manifest& manifest)
    : app_(app), application_(application), manifest_(manifest) {}

Status AppMenu::install(const Menu& menu) {
  // A new menu replaces the command actions of the previous one.
  menu_signals_.clear();
  // Numbering restarts at 0 for the new menu. If the old one had five command items and the new
  // one two, menu-item-2 to menu-item-4 would otherwise keep their actions and accelerators. The
  // map is the record of those names, so it is emptied only after this loop.
  for (const auto& [action, id] : menu_actions_) {
    const std::string detailed = "app." + action;
    const char* none[] = {nullptr};
    gtk_application_set_accels_for_action(application_, detailed.c_str(), none);
    g_action_map_remove_action(G_ACTION_MAP(application_), action.c_str());
  }
  menu_actions_.clear();

  MenuBuilder builder(*this, application_, manifest_, menu_actions_, menu_signals_);
  auto bar = adopt(g_menu_new());
  for (const Submenu& submenu : menu.submenus) {
    auto model = builder.build(submenu.items, submenu.enabled);
    g_menu_append_submenu(bar.get(), submenu.title.c_str(), G_MENU_MODEL(model.get()));
  }
  gtk_application_set_menubar(application_, G_MENU_MODEL(bar.get()));
  return {};
}

// Finds the program's id through the action's name, which is why the action names must match the
// keys of `menu_actions_`. Without a listener the choice is dropped.
void AppMenu::on_command(GSimpleAction* action, GVariant*, AppMenu* self) {
  auto it = self->menu_actions_.find(g_action_get_name(G_ACTION(action)));
  if (it == self->menu_actions_.end() || !self->listener_) return;
  // The id is copied: the listener may install another menu.
  const std::string id = it->second;
  self->listener_(self->app_, id);
}

}  // namespace platform::gtk
