#pragma once

// Rendering choices made from what the machine's OpenGL turns out to be.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace platform::gtk {

// Asks the display which OpenGL renderer it has, once; on a software
// renderer GTK draws its windows with cairo instead. A renderer the user
// chose with GSK_RENDERER stays. Must run after the display is open and
// before the first window is realised, since GTK reads its choice then.
void choose_renderer();

// The renderer choice and the engine's cache model, before the first window.
void tune_performance();

// Whether choose_renderer() found OpenGL that draws on the processor.
bool software_gl();

}  // namespace platform::gtk
