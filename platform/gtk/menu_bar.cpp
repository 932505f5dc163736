// The application menu bar inside a window (menu_bar.hpp).

#include "menu_bar.hpp"

namespace platform::gtk {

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
}

}  // namespace platform::gtk
