#pragma once

#include <expected>
#include <string>

namespace platform {

// Errors across the platform boundary are values carrying a plain message.
template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace platform
