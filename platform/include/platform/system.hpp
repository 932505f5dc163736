#pragma once

#include <string_view>

namespace platform {

// The word for the operating system the program was built for, as pages
// read it: "macos" or "linux".
#if defined(__APPLE__)
inline constexpr std::string_view kPlatformWord = "macos";
#elif defined(__linux__)
inline constexpr std::string_view kPlatformWord = "linux";
#else
#error "no platform word for this operating system"
#endif

}  // namespace platform
