// Activation tokens passed on to where GTK 4.8 looks for them.

#include "activation.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/wayland/gdkwayland.h>
#endif

#include <cstdlib>
#include <string>

namespace platform::gtk {
namespace {

constexpr const char* kTokenVariable = "XDG_ACTIVATION_TOKEN";
constexpr const char* kStartupVariable = "DESKTOP_STARTUP_ID";

bool on_wayland() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return display != nullptr && *display != '\0';
}

// Written once, before the process has other threads; read after.
std::string& launch_token() {
  static std::string token;
  return token;
}

}  // namespace

void adopt_launch_activation_token() {
  const char* token = std::getenv(kTokenVariable);
  const char* startup = std::getenv(kStartupVariable);
  if (token != nullptr && *token != '\0' && g_utf8_validate(token, -1, nullptr)) {
    launch_token() = token;
    if (on_wayland() && (startup == nullptr || *startup == '\0')) {
      g_setenv(kStartupVariable, token, TRUE);
    }
  } else if (startup != nullptr && g_utf8_validate(startup, -1, nullptr)) {
    launch_token() = startup;
  }
  g_unsetenv(kTokenVariable);
}

void add_launch_activation_token(GVariantBuilder* platform_data) {
  const std::string& token = launch_token();
  if (token.empty()) return;
  g_variant_builder_add(platform_data, "{sv}", "activation-token",
                        g_variant_new_string(token.c_str()));
  g_variant_builder_add(platform_data, "{sv}", "desktop-startup-id",
                        g_variant_new_string(token.c_str()));
}

void adopt_remote_activation_token(GVariant* platform_data) {
  const char* token = nullptr;
  const char* startup = nullptr;
  if (platform_data == nullptr ||
      !g_variant_lookup(platform_data, "activation-token", "&s", &token) ||
      g_variant_lookup(platform_data, "desktop-startup-id", "&s", &startup)) {
    return;
  }
  use_activation_token(token);
}

void use_activation_token(const std::string& token) {
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gdk_display_get_default();
  if (token.empty() || display == nullptr || !GDK_IS_WAYLAND_DISPLAY(display)) return;
  // GTK raises the next window it presents with this token, once.
  gdk_wayland_display_set_startup_notification_id(display, token.c_str());
#else
  (void)token;
#endif
}

}  // namespace platform::gtk
