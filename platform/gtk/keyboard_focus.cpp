// A window's keyboard focus when GTK 4.8 would strand it (keyboard_focus.hpp).

#include "keyboard_focus.hpp"

#include <utility>

#include "menu_bar.hpp"
#include "sources.hpp"

namespace platform::gtk {

KeyboardFocus::KeyboardFocus(GtkWindow* window, WebKitWebView* view, FindBar& find_bar)
    : window_(window), view_(view), find_bar_(find_bar) {
  signals_.push_back(
      connect<&KeyboardFocus::on_focus_moved>(window_, "notify::focus-widget", this));
  GtkEventController* tabs = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(tabs, GTK_PHASE_CAPTURE);
  signals_.push_back(connect<&KeyboardFocus::on_key_pressed>(tabs, "key-pressed", this));
  gtk_widget_add_controller(GTK_WIDGET(window_), tabs);
}

// GTK 4.8 leaves the keyboard focus on the menu bar when one of its menus
// closes (Escape, an item chosen, a click elsewhere), so keys stop reaching
// the page until it is clicked. Once a menu has closed, the focus goes back
// to where it was before: the find bar's entry, or the web view, which
// gives it back to the page's own focused element.
void KeyboardFocus::on_focus_moved(GtkWindow* window, GParamSpec*, KeyboardFocus* self) {
  GtkWidget* focus = gtk_window_get_focus(window);
  GtkWidget* view = GTK_WIDGET(self->view_);
  if (std::exchange(self->after_tab_, false) &&
      (focus == nullptr || (GTK_IS_TEXT_VIEW(focus) && gtk_widget_get_parent(focus) == view))) {
    // Tab past the page's last element (or Shift+Tab past its first) puts
    // the focus on a hidden text view inside WebKit's view, where keys go
    // nowhere and Tab never leaves. The page gets the focus back instead,
    // and the next Tab reaches its first element.
    when_idle(self->alive_, [self] { gtk_widget_grab_focus(GTK_WIDGET(self->view_)); });
    return;
  }
  GtkWidget* bar = find_menu_bar(GTK_WIDGET(window));
  if (focus == nullptr || bar == nullptr) return;
  if (!gtk_widget_is_ancestor(focus, bar)) {
    self->find_had_focus_ = self->find_bar_.holds(focus);
    return;
  }
  // The bar itself has the focus, not one of its open menus (each a
  // popover of its own). Opening a menu passes through this state, so the
  // check is made again once GTK is done.
  if (gtk_widget_get_native(focus) != GTK_NATIVE(window)) return;
  when_idle(self->alive_, [self] { self->leave_closed_menu_bar(); });
}

// Notes whether a key is Tab or Shift+Tab, which move the focus; lets
// every key through.
gboolean KeyboardFocus::on_key_pressed(GtkEventControllerKey*, guint key, guint, GdkModifierType,
                                       KeyboardFocus* self) {
  self->after_tab_ = key == GDK_KEY_Tab || key == GDK_KEY_KP_Tab || key == GDK_KEY_ISO_Left_Tab;
  return FALSE;
}

void KeyboardFocus::leave_closed_menu_bar() {
  GtkWidget* focus = gtk_window_get_focus(window_);
  GtkWidget* bar = find_menu_bar(GTK_WIDGET(window_));
  if (focus == nullptr || bar == nullptr || !gtk_widget_is_ancestor(focus, bar) ||
      gtk_widget_get_native(focus) != GTK_NATIVE(window_)) {
    return;
  }
  if (find_had_focus_ && find_bar_.focus_entry()) return;
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

}  // namespace platform::gtk
