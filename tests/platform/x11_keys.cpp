/*
 * Sends focus changes and synthetic key events to the X server over the display connection that
 * GDK already holds.
 */
#include "x11_keys.hpp"

#include <X11/extensions/XTest.h>
#include <gdk/x11/gdkx.h>

#include <iterator>

namespace engine {
namespace {

Display* x_display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

}  // namespace

void focus_window(GtkWindow* window) {
  // The window must be realized first, since it has no surface before that.
  const ::Window xid = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
  XSetInputFocus(x_display(), xid, RevertToParent, CurrentTime);
  XFlush(x_display());
}

void press_keys(std::initializer_list<const char*> keysyms) {
  Display* display = x_display();
  for (const char* name : keysyms) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, XStringToKeysym(name)), True, 0);
  }
  // For "Control_L", "k" the releases go k, Control_L, so the modifier is held throughout.
  for (auto name = std::rbegin(keysyms); name != std::rend(keysyms); ++name) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, XStringToKeysym(*name)), False, 0);
  }
  XFlush(display);
}

}  // namespace engine
