#pragma once

// Whether a folder leaves room for the Unix sockets a program makes in it.
// A socket's address (sun_path) holds 108 bytes with its closing NUL, so a
// socket path longer than 107 bytes cannot be bound or connected to: the
// library that tries usually gives up far from the cause.

#include <cstddef>
#include <string_view>

#include "platform/result.hpp"

namespace platform::detail {

inline constexpr std::size_t kSocketPathMax = 107;

// The longest folder in which a socket named `longest_tail` (what follows
// the folder, with its leading '/') still fits.
constexpr std::size_t socket_folder_limit(std::string_view longest_tail) {
  return longest_tail.size() >= kSocketPathMax ? 0 : kSocketPathMax - longest_tail.size();
}

// An error naming `folder`, its length and the limit when sockets named
// `longest_tail` under it would not fit; `role` says what the folder is
// ("runtime folder") and `user` whose sockets they are ("web engine").
Status check_socket_folder(std::string_view folder, std::string_view longest_tail,
                           std::string_view role, std::string_view user);

}  // namespace platform::detail
