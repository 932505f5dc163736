#pragma once

// What engine tests do and read through the X server: real key presses with
// the XTest extension, focus and window properties (kept apart: the X11
// headers define macros that clash with C++ names).

#include <gtk/gtk.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// Gives the window the X input focus.
void focus_window(GtkWindow* window);

// Presses the keys in order (X keysym names such as "Control_L" or "k") and
// releases them in reverse order.
void press_keys(std::initializer_list<const char*> keysyms);

// The window's _NET_WM_ICON: width, height, then ARGB pixels; empty when the
// window has none.
std::vector<unsigned long> window_icon(GtkWindow* window);

// The startup id GTK's display took from the launch ("" for none), or
// nothing when the display is not X11's.
std::optional<std::string> x11_startup_id();

}  // namespace engine
