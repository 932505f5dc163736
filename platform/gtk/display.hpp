#pragma once

// The GtkApplication type of the backend, which looks for a display before
// GTK's own start-up would end the process without one.

#include <gtk/gtk.h>

#include <string>

// The display's kind, for the window, which asks it here.
#include "wayland_display.hpp"

namespace platform::gtk {

// A new application of that type, with `id` and `flags`.
GtkApplication* new_application(const char* id, GApplicationFlags flags);

// Whether `application` started up without a display; GTK's part of the
// start-up was then left out.
bool display_failed(GtkApplication* application);

// Why GTK could not start: the display names from the environment, quoted
// as JSON strings since they are outside input.
std::string display_failure();

}  // namespace platform::gtk
