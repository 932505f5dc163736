// Activation tokens passed on to where GTK looks for them.

#include "activation.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/wayland/gdkwayland.h>
#endif

#include <cstdlib>
#include <string>
#include <utility>

#include "gobject.hpp"
#include "wayland_display.hpp"

namespace platform::gtk {
namespace {

#if !GTK_CHECK_VERSION(4, 10, 0)
constexpr const char* kStartupVariable = "DESKTOP_STARTUP_ID";

// Written once, before the process has other threads; read after.
std::string& launch_token() {
  static std::string token;
  return token;
}
#endif

// The call being handled, on the main thread.
struct RemoteCall {
  std::string token;
  GObjectPtr<GtkWindow> window;
};
RemoteCall& remote_call() {
  static RemoteCall call;
  return call;
}

}  // namespace

#if GTK_CHECK_VERSION(4, 10, 0)
void adopt_launch_activation_token() {}
void use_launch_activation_token() {}
void add_launch_activation_token(GVariantBuilder*) {}
#else
void adopt_launch_activation_token() {
  const char* token = std::getenv(kActivationTokenVariable);
  const char* startup = std::getenv(kStartupVariable);
  if (token != nullptr && *token != '\0' && g_utf8_validate(token, -1, nullptr)) {
    launch_token() = token;
  } else if (startup != nullptr && g_utf8_validate(startup, -1, nullptr)) {
    launch_token() = startup;
  }
}

void use_launch_activation_token() {
  if (!launch_token().empty()) use_activation_token(launch_token());
}

void add_launch_activation_token(GVariantBuilder* platform_data) {
  const std::string& token = launch_token();
  if (token.empty()) return;
  g_variant_builder_add(platform_data, "{sv}", "activation-token",
                        g_variant_new_string(token.c_str()));
  g_variant_builder_add(platform_data, "{sv}", "desktop-startup-id",
                        g_variant_new_string(token.c_str()));
}
#endif

void begin_remote_call(GVariant* platform_data) {
  RemoteCall& call = remote_call();
  call = {};
  const char* token = nullptr;
  if (platform_data == nullptr || !on_wayland_display() ||
      (!g_variant_lookup(platform_data, "activation-token", "&s", &token) &&
       !g_variant_lookup(platform_data, "desktop-startup-id", "&s", &token)) ||
      *token == '\0') {
    return;
  }
  call.token = token;
  // GTK would spend it on the first window presented.
  use_activation_token({});
}

void note_focus_request(GtkWindow* window) {
  RemoteCall& call = remote_call();
  if (!call.token.empty()) call.window = GObjectPtr<GtkWindow>::retain(window);
}

void end_remote_call() {
  RemoteCall call = std::exchange(remote_call(), {});
  if (!call.window || !gtk_widget_get_visible(GTK_WIDGET(call.window.get()))) return;
  use_activation_token(call.token);
  gtk_window_present(call.window.get());
}

void use_activation_token(const std::string& token) {
#ifdef GDK_WINDOWING_WAYLAND
  if (!on_wayland_display()) return;
  // GTK raises the next window it presents with this token, once; none
  // takes back one given before. GTK 4.10 deprecates the call in favour of
  // gdk_toplevel_set_startup_id, which raises one given window at once and
  // can neither hold a token for the next window nor take one back; GTK's
  // own application code still hands a remote call's token over this way.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_wayland_display_set_startup_notification_id(gdk_display_get_default(),
                                                  token.empty() ? nullptr : token.c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
#else
  (void)token;
#endif
}

}  // namespace platform::gtk
