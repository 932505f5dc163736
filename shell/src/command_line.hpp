// The two options a user may ask any program for. Everything else on the
// command line is left alone: `ostrel:` links reach the deep-link facility,
// and every other argument is ignored.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/manifest.hpp"

namespace ostrel {

inline constexpr std::string_view kExecutableName = "ostrel-directory";

// The text to print for `--version` or `--help` (whichever comes first among
// `args`, the arguments after the program's name), or nothing when neither
// is there and the program should start.
std::optional<std::string> command_line_answer(std::span<const std::string_view> args,
                                               const platform::Manifest& manifest);

}  // namespace ostrel
