#pragma once

// Real key presses for engine tests, through the X server's XTest extension
// (kept apart: the X11 headers define macros that clash with C++ names).

#include <gtk/gtk.h>

#include <initializer_list>

namespace engine {

// Gives the window the X input focus.
void focus_window(GtkWindow* window);

// Presses the keys in order (X keysym names such as "Control_L" or "k") and
// releases them in reverse order.
void press_keys(std::initializer_list<const char*> keysyms);

}  // namespace engine
