#pragma once

// Which kind of display GTK opened.

namespace platform::gtk {

// Whether GTK's display is a Wayland compositor's. Only GTK knows for sure
// once it has opened it: WAYLAND_DISPLAY may be set while GDK_BACKEND
// chooses X11, or name a compositor that is not there.
bool on_wayland_display();

}  // namespace platform::gtk
