// The stand-in address for a session bus that cannot be reached
// (session_bus.hpp).

#include "session_bus.hpp"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "gobject.hpp"
#include "platform/log.hpp"

namespace platform::gtk {
namespace {

constexpr std::string_view kLogTarget = "platform::app";

// The socket files a D-Bus address names (its `unix:path=` entries,
// unescaped), or nothing when one of its entries is of another kind.
std::optional<std::vector<std::string>> socket_files(std::string_view address) {
  std::vector<std::string> files;
  constexpr std::string_view kUnix = "unix:";
  while (!address.empty()) {
    const std::string_view entry = address.substr(0, address.find(';'));
    address.remove_prefix(std::min(address.size(), entry.size() + 1));
    if (entry.empty()) continue;
    if (!entry.starts_with(kUnix)) return std::nullopt;
    std::optional<std::string> path;
    std::string_view keys = entry.substr(kUnix.size());
    while (!keys.empty()) {
      const std::string_view pair = keys.substr(0, keys.find(','));
      keys.remove_prefix(std::min(keys.size(), pair.size() + 1));
      if (pair.starts_with("path=")) {
        const GCharPtr value(g_uri_unescape_string(std::string(pair.substr(5)).c_str(), nullptr));
        if (value.get() != nullptr) path = value.str();
      }
    }
    if (!path) return std::nullopt;
    files.push_back(std::move(*path));
  }
  return files;
}

// How long a socket may take to let this process in. A listener that stops
// accepting fills its backlog, and a connection then waits for room in it.
constexpr timeval kConnectPatience{.tv_sec = 1, .tv_usec = 0};

bool answers(const std::string& file) {
  sockaddr_un socket_address{};
  socket_address.sun_family = AF_UNIX;
  if (file.size() >= sizeof socket_address.sun_path) return false;
  std::memcpy(socket_address.sun_path, file.c_str(), file.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // connect() waits for that room no longer than the socket's send
  // time-out (socket(7)), and fails once it has passed: a bus that takes no
  // one in counts as none.
  const bool connected =
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kConnectPatience, sizeof kConnectPatience) == 0 &&
      connect(fd, reinterpret_cast<const sockaddr*>(&socket_address), sizeof socket_address) == 0;
  close(fd);
  return connected;
}

}  // namespace

std::optional<std::string> session_bus_stand_in(const std::string& bundle_id) {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr) return std::nullopt;
  const auto files = socket_files(address);
  if (!files || std::ranges::any_of(*files, answers)) return std::nullopt;
  const std::filesystem::path folder =
      std::filesystem::path(g_get_user_runtime_dir()) / bundle_id / "no-session-bus";
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    log::warn(kLogTarget, std::string("no session bus, and no folder for its stand-in address: ") +
                              std::strerror(errno));
    return std::nullopt;
  }
  const GCharPtr socket(g_dbus_address_escape_value((folder / "bus").c_str()));
  return "unix:path=" + socket.str();
}

}  // namespace platform::gtk
