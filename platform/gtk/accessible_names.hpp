#pragma once

// What a screen reader reads for the widgets that hold a window's pages.
// GTK 4.8 names an object that has no name of its own after its class, so
// Orca 43 says "WebKitWebView." as a page's view gets the focus and walks
// through a "GtkOverlay" around it.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace platform::gtk {

// From now on `view` is named after the title of the page it shows, as the
// title changes (GTK 4.8 to 4.12, where the view is an empty placeholder).
void name_after_page_title(WebKitWebView* view);

// A new overlay for laying views out, which has nothing to say: before GTK
// 4.14 an unnamed group, which a screen reader passes through to what it
// holds (a presentation role would be quieter still, but GTK 4.8 then leaves
// the views out of the tree as well); from 4.14 on GTK's own overlay, which
// has no name.
GtkOverlay* new_layout_overlay();

}  // namespace platform::gtk
