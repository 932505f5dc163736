#pragma once

#include <gtk/gtk.h>

namespace platform::gtk {

// The menu bar inside a window's widget tree, or nullptr when it has none.
GtkWidget* find_menu_bar(GtkWidget* root);

}  // namespace platform::gtk
