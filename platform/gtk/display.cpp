// The backend's GtkApplication type and the display check (display.hpp).

#include "display.hpp"

#include <cstdlib>

#include "activation.hpp"
#include "platform/log.hpp"
#include "portal.hpp"

namespace platform::gtk {
namespace {

// The GtkApplication behind every shell application. GTK's own start-up ends the
// process when it cannot open a display, and a primary copy starts up while
// it registers on the session bus, before the builder could look for a
// display itself. This class looks first and, when there is none, records it
// and leaves GTK's part of the start-up out; the builder then reports the
// failure as an error.
struct ShellApplication {
  GtkApplication parent;
  gboolean display_failed;
};
struct ShellApplicationClass {
  GtkApplicationClass parent_class;
};
G_DEFINE_TYPE(ShellApplication, shell_application, GTK_TYPE_APPLICATION)

void shell_application_startup(GApplication* application) {
  // GTK's part waits on the desktop portal, and so does opening a Wayland
  // display (its settings, with no time-out at all); a silent portal is kept
  // out of both.
  const SilentPortalGuard portal(g_application_get_dbus_connection(application));
  if (gtk_init_check()) {
    G_APPLICATION_CLASS(shell_application_parent_class)->startup(application);
    use_launch_activation_token();
    return;
  }
  reinterpret_cast<ShellApplication*>(application)->display_failed = TRUE;
  // GApplication's own step still runs: GLib insists on it for every start-up.
  G_APPLICATION_CLASS(g_type_class_peek(G_TYPE_APPLICATION))->startup(application);
}

void shell_application_before_emit(GApplication* application, GVariant* platform_data) {
  G_APPLICATION_CLASS(shell_application_parent_class)->before_emit(application, platform_data);
  begin_remote_call(platform_data);
}

void shell_application_after_emit(GApplication* application, GVariant* platform_data) {
  end_remote_call();
  G_APPLICATION_CLASS(shell_application_parent_class)->after_emit(application, platform_data);
}

void shell_application_add_platform_data(GApplication* application, GVariantBuilder* builder) {
  G_APPLICATION_CLASS(shell_application_parent_class)->add_platform_data(application, builder);
  add_launch_activation_token(builder);
}

void shell_application_class_init(ShellApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->startup = shell_application_startup;
  G_APPLICATION_CLASS(klass)->before_emit = shell_application_before_emit;
  G_APPLICATION_CLASS(klass)->after_emit = shell_application_after_emit;
  G_APPLICATION_CLASS(klass)->add_platform_data = shell_application_add_platform_data;
}

void shell_application_init(ShellApplication* self) { self->display_failed = FALSE; }

}  // namespace

GtkApplication* new_application(const char* id, GApplicationFlags flags) {
  return GTK_APPLICATION(
      g_object_new(shell_application_get_type(), "application-id", id, "flags", flags, nullptr));
}

bool display_failed(GtkApplication* application) {
  return reinterpret_cast<ShellApplication*>(application)->display_failed == TRUE;
}

std::string display_failure() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* x11 = std::getenv("DISPLAY");
  if ((wayland == nullptr || *wayland == '\0') && (x11 == nullptr || *x11 == '\0')) {
    return "no display to show windows on (neither WAYLAND_DISPLAY nor DISPLAY is set)";
  }
  std::string names;
  if (wayland != nullptr && *wayland != '\0') names += " WAYLAND_DISPLAY=" + log::quoted(wayland);
  if (x11 != nullptr && *x11 != '\0') names += " DISPLAY=" + log::quoted(x11);
  return "cannot open the display (" + names.substr(1) + ")";
}

}  // namespace platform::gtk
