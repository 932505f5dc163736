// The desktop's light or dark preference, read from the settings portal
// (org.freedesktop.appearance color-scheme) and followed while the program
// runs. GTK draws the windows with it, and the web views report it to pages
// as prefers-color-scheme.

#include "appearance.hpp"

#include <gtk/gtk.h>

#include "platform/log.hpp"
#include "portal.hpp"

namespace platform::gtk {
namespace {

constexpr std::string_view kLogTarget = "platform::appearance";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light.
// Without a preference GTK's own setting stays as it is.
void apply(GVariant* value) {
  // Read wraps the value in one or two variants, depending on the portal.
  Owned<GVariant, g_variant_unref> held(g_variant_ref(value));
  while (g_variant_is_of_type(held.get(), G_VARIANT_TYPE_VARIANT)) {
    held.reset(g_variant_get_variant(held.get()));
  }
  if (!g_variant_is_of_type(held.get(), G_VARIANT_TYPE_UINT32)) return;
  const guint32 scheme = g_variant_get_uint32(held.get());
  if (scheme != 1 && scheme != 2) return;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
               scheme == 1 ? TRUE : FALSE, nullptr);
}

void on_read(GObject* bus, GAsyncResult* result, gpointer) {
  GErrorPtr error;
  Owned<GVariant, g_variant_unref> reply(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out()));
  // No portal, or one without the key: the desktop states no preference.
  if (!reply) {
    log::info(kLogTarget, "the desktop's light or dark preference is not known: " +
                              log::quoted(error.message()));
    return;
  }
  Owned<GVariant, g_variant_unref> value(g_variant_get_child_value(reply.get(), 0));
  apply(value.get());
}

void on_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                GVariant* parameters, gpointer) {
  const char* name_space = nullptr;
  const char* key = nullptr;
  Owned<GVariant, g_variant_unref> value;
  GVariant* raw = nullptr;
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &raw);
  value.reset(raw);
  if (g_strcmp0(name_space, kNamespace) == 0 && g_strcmp0(key, kKey) == 0) apply(value.get());
}

}  // namespace

DesktopAppearance::DesktopAppearance() {
  GErrorPtr error;
  bus_ = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus_) {
    log::info(kLogTarget, "the desktop's light or dark preference cannot be followed: " +
                              log::quoted(error.message()));
    return;
  }
  subscription_ = g_dbus_connection_signal_subscribe(
      bus_.get(), kPortal, kSettings, "SettingChanged", kPortalPath, kNamespace,
      G_DBUS_SIGNAL_FLAGS_NONE, on_changed, nullptr, nullptr);
  g_dbus_connection_call(bus_.get(), kPortal, kPortalPath, kSettings, "Read",
                         g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_read, nullptr);
}

DesktopAppearance::~DesktopAppearance() {
  if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

}  // namespace platform::gtk
