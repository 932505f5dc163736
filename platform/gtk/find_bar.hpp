#pragma once

// A window's find bar: a search bar above the page whose entry searches the
// web view's page as the user types.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <vector>

#include "gobject.hpp"

namespace platform::gtk {

class FindBar {
 public:
  // Builds the bar's widgets into `column`, above where the page goes; they
  // belong to the window from then on, and `view` must outlive this object.
  FindBar(GtkBox* column, WebKitWebView* view);
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  // Shows the bar with the last search selected, ready to be replaced.
  void show();
  // Goes to the next or previous match, showing the bar first.
  void find_again(bool backwards);
  // Whether `widget` is the bar's entry or inside it.
  bool holds(GtkWidget* widget) const;
  // Gives the entry the keyboard focus if the bar is shown; false if not.
  bool focus_entry();
  // Searches `view` from now on, the one the window shows now.
  void follow(WebKitWebView* view);

 private:
  static void on_text_changed(GtkSearchEntry* entry, FindBar* self);
  static void on_next(GtkSearchEntry* entry, FindBar* self);
  static void on_previous(GtkSearchEntry* entry, FindBar* self);
  static void on_next_clicked(GtkButton* button, FindBar* self);
  static void on_previous_clicked(GtkButton* button, FindBar* self);
  static void on_stopped(GtkSearchEntry* entry, FindBar* self);
  static void on_search_mode_changed(GObject* bar, GParamSpec* property, FindBar* self);
  static void on_matches_counted(WebKitFindController* finder, guint count, FindBar* self);
  static void on_not_found(WebKitFindController* finder, FindBar* self);

  WebKitWebView* view_;
  // Children of the window.
  GtkSearchBar* bar_ = nullptr;
  GtkSearchEntry* entry_ = nullptr;
  GtkLabel* matches_ = nullptr;
  std::vector<SignalGuard> signals_;
  // The find controller's signals, of the view searched now.
  std::vector<SignalGuard> finder_signals_;
};

}  // namespace platform::gtk
