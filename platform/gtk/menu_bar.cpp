// The application menu bar inside a window (menu_bar.hpp).

#include "menu_bar.hpp"

#include <memory>

#include "gobject.hpp"
#include "widget_tree.hpp"

namespace platform::gtk {
namespace {

bool is_menu_item(GtkWidget* widget) {
  switch (gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(widget))) {
    case GTK_ACCESSIBLE_ROLE_MENU_ITEM:
    case GTK_ACCESSIBLE_ROLE_MENU_ITEM_CHECKBOX:
    case GTK_ACCESSIBLE_ROLE_MENU_ITEM_RADIO:
      return true;
    default:
      return false;
  }
}

// The first label of `item`: its text, which comes before the label of its
// shortcut.
GtkLabel* first_label(GtkWidget* item) {
  GtkWidget* label = find_widget(item, [](GtkWidget* widget) { return GTK_IS_LABEL(widget); });
  return label != nullptr ? GTK_LABEL(label) : nullptr;
}

void name_menu_item(GtkWidget* item) {
  GtkLabel* label = first_label(item);
  if (label == nullptr || *gtk_label_get_text(label) == '\0') return;
  gtk_accessible_reset_relation(GTK_ACCESSIBLE(item), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
  gtk_accessible_update_property(GTK_ACCESSIBLE(item), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 gtk_label_get_text(label), -1);
}

// What keeps a menu item named as its text changes; the item owns it, and
// the connections go with the item.
struct ItemNaming;
constexpr const char* kItemNaming = "platform-menu-item-naming";

void on_item_changed(GtkWidget* item, GParamSpec*, ItemNaming*) { name_menu_item(item); }

struct ItemNaming {
  explicit ItemNaming(GtkWidget* item)
      : text(connect<&on_item_changed>(item, "notify::text", this, G_CONNECT_AFTER)),
        accel(connect<&on_item_changed>(item, "notify::accel", this, G_CONNECT_AFTER)) {}
  SignalGuard text;
  SignalGuard accel;
};

// Names every menu item under `widget` (the bar's own and those of the
// menus it holds) by the text it shows. GTK names an item only through a
// relation to its label, and from GTK 4.18 on that label is not on the
// accessibility bus, so a screen reader read every item as nameless. GTK
// sets the relation again when an item's text or shortcut changes (the
// shortcut as the menu first opens), and the item is named again then, by
// the one pair of handlers the item got when it was first named: the
// window is named again each time it is realised.
void name_menu_items(GtkWidget* widget) {
  walk_widgets(widget, [](GtkWidget* item) {
    if (!is_menu_item(item)) return Walk::Into;
    name_menu_item(item);
    if (attached_data<ItemNaming>(item, kItemNaming) == nullptr) {
      attach_data(item, kItemNaming, std::make_unique<ItemNaming>(item));
    }
    return Walk::Into;
  });
}

}  // namespace

GtkWidget* find_menu_bar(GtkWidget* root) {
  return find_widget(root, [](GtkWidget* widget) { return GTK_IS_POPOVER_MENU_BAR(widget); });
}

int menu_bar_height(GtkWindow* window) {
  GtkWidget* bar = find_menu_bar(GTK_WIDGET(window));
  if (bar == nullptr) return 0;
  int minimum = 0;
  int natural = 0;
  // The -1 measures for no particular width; unlike the allocated height, this does not depend on
  // the window having been laid out.
  gtk_widget_measure(bar, GTK_ORIENTATION_VERTICAL, -1, &minimum, &natural, nullptr, nullptr);
  return natural;
}

void name_menu_bar(GtkWindow* window) {
  GtkWidget* bar = find_menu_bar(GTK_WIDGET(window));
  if (bar == nullptr) return;
  gtk_accessible_update_property(GTK_ACCESSIBLE(bar), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 "Application menu", -1);
  name_menu_items(bar);
}

}  // namespace platform::gtk
