/*
 * Sends focus changes and key events to the X server over GTK's own display connection, and reads
 * a window's icon back through it. Everything except x11_startup_id, which checks first, takes for
 * granted that GTK's default display is an X11 one.
 */
#include "x11_tools.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <gdk/x11/gdkx.h>

#include <iterator>

namespace engine {
namespace {

// GTK 4.18 deprecates the X11 backend's own calls without a replacement;
// these tests drive the X server directly, so they keep using them.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
Display* x_display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

::Window xid_of(GtkWindow* window) {
  // The surface exists only once the window is realized, so callers must show it first.
  return gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
}
G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

void focus_window(GtkWindow* window) {
  XSetInputFocus(x_display(), xid_of(window), RevertToParent, CurrentTime);
  XFlush(x_display());
}

void press_keys(std::initializer_list<const char*> keysyms) {
  Display* display = x_display();
  for (const char* name : keysyms) {
    // A keycode stands for a physical key, so "K" presses the same key as "k", without Shift.
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, XStringToKeysym(name)), True, 0);
  }
  // {"Control_L", "k"} goes Control down, k down, k up, Control up, so the modifier is held
  // throughout.
  for (auto name = std::rbegin(keysyms); name != std::rend(keysyms); ++name) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, XStringToKeysym(*name)), False, 0);
  }
  // Xlib buffers requests, and nothing here waits for a reply that would push them out.
  XFlush(display);
}

std::vector<unsigned long> window_icon(GtkWindow* window) {
  Display* display = x_display();
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(display, xid_of(window), XInternAtom(display, "_NET_WM_ICON", False), 0,
                     1 << 20, False, XA_CARDINAL, &type, &format, &count, &remaining, &data);
  std::vector<unsigned long> values;
  if (data != nullptr) {
    // Format-32 properties come back as longs, sign-extended on 64 bits.
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    // An opaque black pixel, 0xff000000, can arrive as 0xffffffffff000000; the mask restores it.
    for (unsigned long i = 0; i < count; ++i) values.push_back(items[i] & 0xffffffffUL);
    XFree(data);
  }
  return values;
}

std::optional<std::string> x11_startup_id() {
  GdkDisplay* display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const char* id = gdk_x11_display_get_startup_notification_id(display);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return std::string(id != nullptr ? id : "");
}

}  // namespace engine
