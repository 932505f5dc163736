#pragma once

#include <gtk/gtk.h>

#include <string>

namespace platform::gtk {

// Raising a window on Wayland takes an xdg-activation token that the
// compositor issued to whoever the user acted in: a launcher, another
// program opening a link, a notification's click. GTK 4.8 uses a token only
// when it comes as a startup id (DESKTOP_STARTUP_ID, or "desktop-startup-id"
// in a remote call's platform data); it knows neither XDG_ACTIVATION_TOKEN
// nor the "activation-token" platform data that launchers give today, and
// without a token the compositor leaves the window where it is. These pass
// the token on where GTK 4.8 looks for it. GTK 4.10 and later take both
// variables out of the environment as the library loads, raise the first
// window with the token and hand it to the running copy themselves, so
// there the three launch-token calls below do nothing.

// The variable a launcher hands its token in.
inline constexpr const char* kActivationTokenVariable = "XDG_ACTIVATION_TOKEN";

// Takes the token this process was launched with: XDG_ACTIVATION_TOKEN, or
// else DESKTOP_STARTUP_ID. Call before GTK starts; the variable is then
// taken out of the environment (process_environment.hpp), so that programs
// started from here do not reuse it. (GTK takes DESKTOP_STARTUP_ID out
// itself, as its library is loaded.)
void adopt_launch_activation_token();

// Once GTK's display is open: on a Wayland display the first window
// presented is raised with the launch's token. A token is a Wayland
// compositor's only on a Wayland display, which GTK alone knows for sure
// once it has opened it: WAYLAND_DISPLAY may be set while GDK_BACKEND
// chooses X11, or name a compositor that is not there.
void use_launch_activation_token();

// A second copy hands the token it was launched with to the running copy in
// the platform data of its call, as "activation-token" and
// "desktop-startup-id": GTK 4.8 reads the startup id for that only once it
// has started, which a second copy never does. For GApplication's
// add_platform_data.
void add_launch_activation_token(GVariantBuilder* platform_data);

// A call from another process (a second copy's arguments, the desktop's Open
// or Activate) may bring a token in its platform data, as "activation-token"
// or "desktop-startup-id". The program may bring more than one window
// forward while it handles the call, and a token raises one window once: it
// is kept for the last window asked to take the focus during the call, the
// one a user sees in front on X11. Between GApplication's before_emit (after
// GTK's own) and after_emit; window focus requests report in between.
void begin_remote_call(GVariant* platform_data);
void note_focus_request(GtkWindow* window);
void end_remote_call();

// The next window presented is raised with `token` (a notification's click).
void use_activation_token(const std::string& token);

}  // namespace platform::gtk
