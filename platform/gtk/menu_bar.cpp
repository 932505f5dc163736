// The application menu bar inside a window (menu_bar.hpp).

#include "menu_bar.hpp"

#include <initializer_list>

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

// The first label under `widget`: a menu item's text, which comes before
// the label of its shortcut.
GtkLabel* first_label(GtkWidget* widget) {
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_LABEL(child)) return GTK_LABEL(child);
    if (GtkLabel* found = first_label(child)) return found;
  }
  return nullptr;
}

void name_menu_item(GtkWidget* item) {
  GtkLabel* label = first_label(item);
  if (label == nullptr || *gtk_label_get_text(label) == '\0') return;
  gtk_accessible_reset_relation(GTK_ACCESSIBLE(item), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
  gtk_accessible_update_property(GTK_ACCESSIBLE(item), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 gtk_label_get_text(label), -1);
}

void on_item_changed(GtkWidget* item, GParamSpec*, gpointer) { name_menu_item(item); }

// Names every menu item under `widget` (the bar's own and those of the
// menus it holds) by the text it shows. GTK names an item only through a
// relation to its label, and from GTK 4.18 on that label is not on the
// accessibility bus, so a screen reader read every item as nameless. GTK
// sets the relation again when an item's text or shortcut changes (the
// shortcut as the menu first opens), and the item is named again then.
void name_menu_items(GtkWidget* widget) {
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (is_menu_item(child)) {
      name_menu_item(child);
      for (const char* property : {"notify::text", "notify::accel"}) {
        g_signal_connect_after(child, property, G_CALLBACK(on_item_changed), nullptr);
      }
    }
    name_menu_items(child);
  }
}

}  // namespace

GtkWidget* find_menu_bar(GtkWidget* widget) {
  if (GTK_IS_POPOVER_MENU_BAR(widget)) return widget;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GtkWidget* found = find_menu_bar(child)) return found;
  }
  return nullptr;
}

int menu_bar_height(GtkWindow* window) {
  GtkWidget* bar = find_menu_bar(GTK_WIDGET(window));
  if (bar == nullptr) return 0;
  int minimum = 0;
  int natural = 0;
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
