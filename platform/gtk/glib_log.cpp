// GLib, GTK and WebKit log records go to the program's log facility, so they
// share its threshold, its format and its file.

#include "glib_log.hpp"

#include <glib.h>

#include <cstring>

#include "platform/log.hpp"

namespace platform::gtk {
namespace {

log::Level level_of(GLogLevelFlags flags) {
  if ((flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) != 0) return log::Level::Error;
  if ((flags & G_LOG_LEVEL_WARNING) != 0) return log::Level::Warn;
  if ((flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) != 0) return log::Level::Info;
  return log::Level::Debug;
}

GLogWriterOutput write_record(GLogLevelFlags flags, const GLogField* fields, gsize count,
                              gpointer) {
  std::string_view domain = "GLib";
  std::string_view message;
  for (gsize i = 0; i < count; ++i) {
    const GLogField& field = fields[i];
    if (field.value == nullptr) continue;
    const auto* text = static_cast<const char*>(field.value);
    const std::size_t length =
        field.length < 0 ? std::strlen(text) : static_cast<std::size_t>(field.length);
    if (std::strcmp(field.key, "GLIB_DOMAIN") == 0) domain = std::string_view(text, length);
    if (std::strcmp(field.key, "MESSAGE") == 0) message = std::string_view(text, length);
  }
  log::write(level_of(flags), domain, message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_glib_logs() {
  // GLib accepts one writer for the life of the process.
  static const bool installed = [] {
    g_log_set_writer_func(write_record, nullptr, nullptr);
    return true;
  }();
  static_cast<void>(installed);
}

}  // namespace platform::gtk
