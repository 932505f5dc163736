#pragma once

// The portable accelerator syntax of menu items ("CmdOrCtrl+Shift+K"), read
// into its parts; each backend writes them in its own notation.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::detail {

enum class Modifier { CmdOrCtrl, Control, Super, Meta, Alt, AltGr, Shift };

struct Accelerator {
  // In the order the text gives them, each at most once.
  std::vector<Modifier> modifiers;
  // The key in lower case: a letter, a digit, "f1" to "f24", or one of the
  // syntax's named keys ("pagedown", "plus", ",").
  std::string key;
};

// The syntax's named keys, in lower case. A backend's notation table lists
// the same words in this order, which its build checks.
inline constexpr std::array<std::string_view, 40> kNamedKeys{{
    "plus",
    "space",
    "tab",
    "backspace",
    "delete",
    "insert",
    "return",
    "enter",
    "up",
    "down",
    "left",
    "right",
    "home",
    "end",
    "pageup",
    "pagedown",
    "escape",
    "esc",
    "printscreen",
    "capslock",
    "numlock",
    "scrolllock",
    "volumeup",
    "volumedown",
    "volumemute",
    "medianexttrack",
    "mediaprevioustrack",
    "mediastop",
    "mediaplaypause",
    ",",
    ".",
    "-",
    "=",
    "/",
    ";",
    "'",
    "[",
    "]",
    "\\",
    "`",
}};

// Reads "CmdOrCtrl+K"-style text; nullopt when it does not parse.
std::optional<Accelerator> parse_accelerator(std::string_view text);

}  // namespace platform::detail
