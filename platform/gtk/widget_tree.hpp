#pragma once

// Walks through a widget and the widgets under it.

#include <gtk/gtk.h>

#include <concepts>

namespace platform::gtk {

// What a walk does after a widget: goes on into the widgets under it,
// passes them by, or ends there.
enum class Walk { Into, Past, Stop };

// Visits `root` and the widgets under it, depth first in the order GTK
// keeps them, each as `visit` answers; returns the widget the walk ended
// at, or nullptr when it never ended.
template <std::invocable<GtkWidget*> Visit>
GtkWidget* walk_widgets(GtkWidget* root, Visit&& visit) {
  switch (visit(root)) {
    case Walk::Stop:
      return root;
    case Walk::Past:
      return nullptr;
    case Walk::Into:
      break;
  }
  for (GtkWidget* child = gtk_widget_get_first_child(root); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GtkWidget* found = walk_widgets(child, visit)) return found;
  }
  return nullptr;
}

// The first of `root` and the widgets under it that `matches`, or nullptr.
template <std::predicate<GtkWidget*> Matches>
GtkWidget* find_widget(GtkWidget* root, Matches&& matches) {
  return walk_widgets(
      root, [&matches](GtkWidget* widget) { return matches(widget) ? Walk::Stop : Walk::Into; });
}

}  // namespace platform::gtk
