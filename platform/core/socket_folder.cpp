/*
 * Holds a folder path to the length limit computed from the longest tail, and words the error.
 */
#include "socket_folder.hpp"

#include <string>

#include "platform/log.hpp"

namespace platform::detail {

Status check_socket_folder(std::string_view folder, std::string_view longest_tail,
                           std::string_view role, std::string_view user) {
  const std::size_t limit = socket_folder_limit(longest_tail);
  // A path of exactly the limit passes; size() counts bytes, so a non-ASCII letter in UTF-8 takes
  // two or more.
  if (folder.size() <= limit) return {};
  return fail("the " + std::string(role) + " " + log::quoted(folder) + " is too long for the " +
              std::string(user) + "'s sockets (" + std::to_string(folder.size()) +
              " characters, at most " + std::to_string(limit) + ")");
}

}  // namespace platform::detail
