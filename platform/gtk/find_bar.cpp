// A window's find bar (find_bar.hpp).

#include "find_bar.hpp"

#include <string>

#include "widget_tree.hpp"

namespace platform::gtk {
namespace {

// Gives a widget the name a screen reader reads for it.
void name_for_screen_readers(GtkWidget* widget, const char* name) {
  // The property list is variadic, and the final -1 marks its end.
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, name, -1);
}

// The search bar's own close button: the one button under `widget` that is
// not inside `ours`, the row of the bar's child.
GtkWidget* close_button(GtkWidget* bar, GtkWidget* ours) {
  return walk_widgets(bar, [ours](GtkWidget* widget) {
    if (widget == ours) return Walk::Past;
    return GTK_IS_BUTTON(widget) ? Walk::Stop : Walk::Into;
  });
}

// Shows `text` in the match count; an empty count is hidden, so that a
// screen reader meets no nameless label.
void show_matches(GtkLabel* matches, const char* text) {
  gtk_label_set_text(matches, text);
  gtk_widget_set_visible(GTK_WIDGET(matches), *text != '\0');
}

}  // namespace

FindBar::FindBar(GtkBox* column, WebKitWebView* view) : view_(view) {
  entry_ = GTK_SEARCH_ENTRY(gtk_search_entry_new());
  gtk_widget_set_size_request(GTK_WIDGET(entry_), 240, -1);
  matches_ = GTK_LABEL(gtk_label_new(""));
  gtk_widget_set_name(GTK_WIDGET(matches_), "find-matches");
  show_matches(matches_, "");
  GtkWidget* previous = gtk_button_new_from_icon_name("go-up-symbolic");
  gtk_widget_set_tooltip_text(previous, "Find Previous");
  GtkWidget* next = gtk_button_new_from_icon_name("go-down-symbolic");
  gtk_widget_set_tooltip_text(next, "Find Next");
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_append(GTK_BOX(row), GTK_WIDGET(entry_));
  gtk_box_append(GTK_BOX(row), GTK_WIDGET(matches_));
  gtk_box_append(GTK_BOX(row), previous);
  gtk_box_append(GTK_BOX(row), next);

  bar_ = GTK_SEARCH_BAR(gtk_search_bar_new());
  gtk_widget_set_name(GTK_WIDGET(bar_), "find-bar");
  gtk_search_bar_set_child(bar_, row);
  gtk_search_bar_connect_entry(bar_, GTK_EDITABLE(entry_));
  gtk_search_bar_set_show_close_button(bar_, TRUE);
  gtk_box_append(column, GTK_WIDGET(bar_));
  // Names for a screen reader: GTK would read the entry and the icon
  // buttons, the bar's own close button included, by their widget types.
  name_for_screen_readers(GTK_WIDGET(bar_), "Find in page");
  name_for_screen_readers(GTK_WIDGET(entry_), "Text to find");
  name_for_screen_readers(previous, "Find Previous");
  name_for_screen_readers(next, "Find Next");
  if (GtkWidget* close = close_button(GTK_WIDGET(bar_), row)) {
    name_for_screen_readers(close, "Close Find Bar");
  }

  // The entry's own keys: Return and Ctrl+G go to the next match,
  // Shift+Return and Ctrl+Shift+G to the previous one, Escape closes.
  signals_.push_back(connect<&FindBar::on_text_changed>(entry_, "search-changed", this));
  signals_.push_back(connect<&FindBar::on_next>(entry_, "activate", this));
  signals_.push_back(connect<&FindBar::on_next>(entry_, "next-match", this));
  signals_.push_back(connect<&FindBar::on_previous>(entry_, "previous-match", this));
  signals_.push_back(connect<&FindBar::on_stopped>(entry_, "stop-search", this));
  signals_.push_back(connect<&FindBar::on_next_clicked>(next, "clicked", this));
  signals_.push_back(connect<&FindBar::on_previous_clicked>(previous, "clicked", this));
  signals_.push_back(
      connect<&FindBar::on_search_mode_changed>(bar_, "notify::search-mode-enabled", this));
  follow(view);
}

void FindBar::follow(WebKitWebView* view) {
  view_ = view;
  // Dropping the guards disconnects the previous view's finder, so its late results cannot
  // overwrite the label, and following the same view twice does not connect the handlers twice.
  finder_signals_.clear();
  WebKitFindController* finder = webkit_web_view_get_find_controller(view_);
  finder_signals_.push_back(connect<&FindBar::on_matches_counted>(finder, "counted-matches", this));
  // Both signals carry a match count as their only argument, so one handler serves them.
  finder_signals_.push_back(connect<&FindBar::on_matches_counted>(finder, "found-text", this));
  finder_signals_.push_back(connect<&FindBar::on_not_found>(finder, "failed-to-find-text", this));
}

void FindBar::show() {
  // The bar is revealed before the focus moves, since a hidden entry cannot take it. If the bar is
  // already open, this changes nothing and the call just returns the focus to the entry.
  gtk_search_bar_set_search_mode(bar_, TRUE);
  gtk_widget_grab_focus(GTK_WIDGET(entry_));
  // The text of the last search is kept and selected, ready to be replaced.
  gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
}

void FindBar::find_again(bool backwards) {
  // An open bar is left alone, so stepping through matches does not pull the focus out of the
  // page.
  if (!gtk_search_bar_get_search_mode(bar_)) show();
  WebKitFindController* finder = webkit_web_view_get_find_controller(view_);
  // WebKit requires a search before next or previous may be called. A finder without one, such as
  // that of a view just followed, starts with the entry's current text instead of stepping.
  if (webkit_find_controller_get_search_text(finder) == nullptr) {
    on_text_changed(entry_, this);
    return;
  }
  if (backwards) {
    webkit_find_controller_search_previous(finder);
  } else {
    webkit_find_controller_search_next(finder);
  }
}

void FindBar::on_text_changed(GtkSearchEntry* entry, FindBar* self) {
  WebKitFindController* finder = webkit_web_view_get_find_controller(self->view_);
  const char* text = gtk_editable_get_text(GTK_EDITABLE(entry));
  if (text == nullptr || *text == '\0') {
    webkit_find_controller_search_finish(finder);
    show_matches(self->matches_, "");
    return;
  }
  constexpr guint kOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
  constexpr guint kMaxMatches = 1000;
  webkit_find_controller_search(finder, text, kOptions, kMaxMatches);
  webkit_find_controller_count_matches(finder, text, kOptions, kMaxMatches);
}

void FindBar::on_next(GtkSearchEntry*, FindBar* self) { self->find_again(false); }

void FindBar::on_previous(GtkSearchEntry*, FindBar* self) { self->find_again(true); }

void FindBar::on_next_clicked(GtkButton*, FindBar* self) { self->find_again(false); }

void FindBar::on_previous_clicked(GtkButton*, FindBar* self) { self->find_again(true); }

// Only switches the mode off; the property change then runs on_search_mode_changed, which does the
// cleanup.
void FindBar::on_stopped(GtkSearchEntry*, FindBar* self) {
  gtk_search_bar_set_search_mode(self->bar_, FALSE);
}

void FindBar::on_search_mode_changed(GObject*, GParamSpec*, FindBar* self) {
  // The notification comes on opening too, when there is nothing to clean up.
  if (gtk_search_bar_get_search_mode(self->bar_)) return;
  // Closing the bar clears the highlights and gives the page the keyboard.
  webkit_find_controller_search_finish(webkit_web_view_get_find_controller(self->view_));
  gtk_widget_grab_focus(GTK_WIDGET(self->view_));
}

void FindBar::on_matches_counted(WebKitFindController*, guint count, FindBar* self) {
  const std::string text = count == 1 ? "1 match" : std::to_string(count) + " matches";
  show_matches(self->matches_, text.c_str());
}

void FindBar::on_not_found(WebKitFindController*, FindBar* self) {
  show_matches(self->matches_, "No matches");
}

bool FindBar::holds(GtkWidget* widget) const {
  // While the user types, the focus is on a text widget inside the search entry, hence the
  // ancestor test; that test is false for the entry itself, hence the comparison. The bar's
  // buttons do not count.
  return gtk_widget_is_ancestor(widget, GTK_WIDGET(entry_)) || widget == GTK_WIDGET(entry_);
}

bool FindBar::focus_entry() {
  // A closed bar stays closed, and the false result lets KeyboardFocus give the focus to the web
  // view instead.
  if (!gtk_search_bar_get_search_mode(bar_)) return false;
  gtk_widget_grab_focus(GTK_WIDGET(entry_));
  return true;
}

}  // namespace platform::gtk
