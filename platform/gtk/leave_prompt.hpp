#pragma once

// The prompt before a page that asks (beforeunload) is left.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace platform::gtk {

// Shows the leave-page prompt for a page's beforeunload `dialog` over
// `parent` and answers the engine when the user has chosen; only "Leave
// Page" leaves.
void ask_before_leaving(GtkWindow* parent, WebKitScriptDialog* dialog);

}  // namespace platform::gtk
