// Start-up behind a desktop portal that does not answer; see portal.hpp.

#include "portal.hpp"

#include <string>

#include "gobject.hpp"
#include "platform/log.hpp"

namespace platform::gtk {
namespace {

constexpr std::string_view kLogTarget = "platform::portal";

constexpr const char* kBus = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
// A unique connection name that the bus never gives out: its names start
// at ":1.". A call sent there is refused by the bus itself, at once.
constexpr const char* kNobody = ":0.0";

// The connection that owns the portal's name now, or nothing while the bus
// is still starting it.
std::string portal_owner(GDBusConnection* bus) {
  const Owned<GVariant, g_variant_unref> reply(g_dbus_connection_call_sync(
      bus, kBus, kBusPath, kBus, "GetNameOwner", g_variant_new("(s)", kPortal),
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
  if (!reply) return {};
  const char* owner = nullptr;
  g_variant_get(reply.get(), "(&s)", &owner);
  return owner;
}

// Whether the portal answers GTK's own start-up question within the bound.
// Any answer counts, an error reply too; a portal that is not on the bus and
// cannot be started is refused by the bus just as fast. Only a call that
// runs out of time means a silent portal.
bool portal_is_silent(GDBusConnection* bus, int patience) {
  GErrorPtr error;
  const Owned<GVariant, g_variant_unref> reply(
      g_dbus_connection_call_sync(bus, kPortal, kPortalPath, "org.freedesktop.DBus.Properties",
                                  "GetAll", g_variant_new("(s)", "org.freedesktop.portal.Inhibit"),
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, patience, nullptr, error.out()));
  return !reply && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
}

// Whether an outgoing call would wait on the portal: one addressed to it, by
// name or to its owner, or one asking the bus about its name (to start it,
// or for its owner, after which a call to the owner follows).
bool waits_on_portal(GDBusMessage* message, const std::string& owner) {
  if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return false;
  const char* to = g_dbus_message_get_destination(message);
  const std::string destination = to != nullptr ? to : "";
  if (destination == kPortal || (!owner.empty() && destination == owner)) return true;
  if (destination != kBus) return false;
  GVariant* body = g_dbus_message_get_body(message);
  if (body == nullptr || g_variant_n_children(body) == 0) return false;
  const Owned<GVariant, g_variant_unref> name(g_variant_get_child_value(body, 0));
  return g_variant_is_of_type(name.get(), G_VARIANT_TYPE_STRING) &&
         g_strcmp0(g_variant_get_string(name.get(), nullptr), kPortal) == 0;
}

// Runs on the bus connection's own thread, for every message. The owner's
// name is fixed before the filter is added and freed only when GLib says
// the filter is done with it.
GDBusMessage* turn_away(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                        std::string* owner) {
  if (incoming || !waits_on_portal(message, *owner)) {
    return message;
  }
  GDBusMessage* detour = g_dbus_message_copy(message, nullptr);
  if (detour == nullptr) return message;
  g_dbus_message_set_destination(detour, kNobody);
  g_object_unref(message);
  return detour;
}

}  // namespace

SilentPortalGuard::SilentPortalGuard(GDBusConnection* bus) {
  if (bus == nullptr) return;
  // A portal the bus has yet to start takes about a second to answer on a
  // healthy desktop (GTK would wait for it too); only a running one is held
  // to the short bound.
  const int patience = portal_owner(bus).empty() ? kStartingPortalPatience : kPortalPatience;
  if (!portal_is_silent(bus, patience)) return;
  log::warn(kLogTarget, std::string("the desktop portal (") + kPortal + ") did not answer within " +
                            std::to_string(patience) +
                            " ms; GTK starts without it instead of waiting up to 25 s");
  bus_ = bus;
  filter_ = g_dbus_connection_add_filter(bus, typed_callback<&turn_away>(),
                                         new std::string(portal_owner(bus)),
                                         typed_callback<&callbacks::delete_data<std::string>>());
}

SilentPortalGuard::~SilentPortalGuard() {
  if (filter_ != 0) g_dbus_connection_remove_filter(bus_, filter_);
}

}  // namespace platform::gtk
