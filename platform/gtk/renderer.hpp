#pragma once

// The renderer choice: how windows and pages draw, made from what the
// machine's OpenGL turns out to be.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace platform::gtk {

// Asks the display which OpenGL renderer it has; on a renderer that
// rasterises on the processor the answer is true, and GTK draws the windows
// with cairo instead where it is known to take that choice (4.8 to 4.18). A renderer the user chose
// with GSK_RENDERER stays. Runs after the display is open and before the first window is realised,
// since GTK reads its choice then.
bool choose_renderer();

// On such a renderer (choose_renderer's answer) the web view's pages are
// drawn without OpenGL too.
void choose_page_rendering(WebKitSettings* settings, bool software_gl);

}  // namespace platform::gtk
