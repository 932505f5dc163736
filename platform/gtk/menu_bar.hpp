#pragma once

// The application menu bar that GTK puts into each window.

#include <gtk/gtk.h>

namespace platform::gtk {

// The menu bar inside a window's widget tree, or nullptr when it has none.
GtkWidget* find_menu_bar(GtkWidget* root);

// The natural height of the menu bar in `window`, or 0 when the application
// has no menu yet.
int menu_bar_height(GtkWindow* window);

// Gives the menu bar in `window`, if there is one, the name a screen reader
// reads; GTK would read its widget type.
void name_menu_bar(GtkWindow* window);

}  // namespace platform::gtk
