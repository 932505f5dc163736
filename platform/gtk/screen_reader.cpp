// Whether a screen reader runs on the desktop (screen_reader.hpp).

#include "screen_reader.hpp"

#include <string>
#include <utility>

#include "platform/log.hpp"

namespace platform::gtk {
namespace {

// Follows one boolean D-Bus property through a proxy that is made asynchronously. The constructor
// starts the call, on_proxy_made keeps the proxy and connects to its change signal, and the first
// answer and later signals alike end in read_switch. That method compares the proxy's cached value
// with running_ and calls switched_on_ only when it goes from off to on.
constexpr std::string_view kLogTarget = "platform::screen-reader";

constexpr const char* kLauncher = "org.a11y.Bus";
constexpr const char* kLauncherPath = "/org/a11y/bus";
constexpr const char* kStatus = "org.a11y.Status";
constexpr const char* kSwitch = "ScreenReaderEnabled";

}  // namespace

ScreenReader::ScreenReader(std::function<void()> switched_on)
    : switched_on_(std::move(switched_on)), cancellable_(adopt(g_cancellable_new())) {
  // GTK starts the launcher anyway, to reach the accessibility bus; the
  // proxy follows its owner and reads the property anew whenever it
  // changes hands.
  g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_NONE, nullptr, kLauncher,
                           kLauncherPath, kStatus, cancellable_.get(),
                           typed_callback<&ScreenReader::on_proxy_made>(), this);
}

ScreenReader::~ScreenReader() {
  changes_.reset();
  // A call still under way then ends with the cancelled error, which on_proxy_made checks before
  // it touches its `self`.
  g_cancellable_cancel(cancellable_.get());
}

void ScreenReader::on_proxy_made(GObject*, GAsyncResult* result, ScreenReader* self) {
  GErrorPtr error;
  GDBusProxy* launcher = g_dbus_proxy_new_for_bus_finish(result, error.out());
  if (launcher == nullptr) {
    // Cancelled: `self` is gone.
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    log::debug(kLogTarget,
               "the accessibility bus's launcher cannot be followed: " + error.message());
    return;
  }
  self->launcher_ = adopt(launcher);
  self->changes_.emplace(
      connect<&ScreenReader::on_properties_changed>(launcher, "g-properties-changed", self));
  // The property may have been loaded while the proxy was made, and no change signal would tell of
  // that value.
  self->read_switch();
}

void ScreenReader::on_properties_changed(GDBusProxy*, GVariant*, const char* const*,
                                         ScreenReader* self) {
  self->read_switch();
}

void ScreenReader::read_switch() {
  // Null when the property is not cached, for instance while the launcher has no owner; that reads
  // as off.
  const Owned<GVariant, g_variant_unref> value(
      g_dbus_proxy_get_cached_property(launcher_.get(), kSwitch));
  const bool on = value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) &&
                  g_variant_get_boolean(value.get());
  // Stores the new value and compares it with the old one, so a signal about another property ends
  // here.
  if (on == std::exchange(running_, on)) return;
  log::debug(kLogTarget, on ? "a screen reader runs" : "no screen reader runs");
  if (on && switched_on_) switched_on_();
}

}  // namespace platform::gtk
