// Where the log file lives on Linux, after the XDG Base Directory
// Specification.

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/gtk/desktop.hpp"
#include "platform/log.hpp"

namespace platform {

std::filesystem::path gtk::log_folder(std::string_view bundle_id) {
  // The XDG Base Directory Specification ignores relative values.
  const char* state_home = std::getenv("XDG_STATE_HOME");
  if (state_home != nullptr && std::filesystem::path(state_home).is_absolute()) {
    return std::filesystem::path(state_home) / bundle_id;
  }
  return home_folder() / ".local" / "state" / bundle_id;
}

std::filesystem::path gtk::home_folder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && std::filesystem::path(home).is_absolute()) return home;
  // Without a usable HOME the account's own home stands in, as the password
  // database gives it; a relative folder would depend on where the program
  // happened to be started.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr &&
      std::filesystem::path(found->pw_dir).is_absolute()) {
    return found->pw_dir;
  }
  return "/";
}

std::filesystem::path log::file_path(std::string_view bundle_id, const Settings& settings) {
  return gtk::log_folder(bundle_id) / settings.file_name;
}

}  // namespace platform
