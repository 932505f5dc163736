// Accelerators in GTK's notation.

#include <array>
#include <cctype>
#include <string>
#include <utility>

#include "accelerator.hpp"
#include "platform/gtk/desktop.hpp"

namespace platform::gtk {
namespace {

using detail::Modifier;

// Linux has no Command key: CmdOrCtrl is Control there, and the plain
// Command/Super words name the Super key.
std::string_view modifier_notation(Modifier modifier) {
  switch (modifier) {
    case Modifier::CmdOrCtrl:
      return "<Primary>";
    case Modifier::Control:
      return "<Control>";
    case Modifier::Super:
      return "<Super>";
    case Modifier::Meta:
      return "<Meta>";
    case Modifier::Alt:
      return "<Alt>";
    case Modifier::AltGr:
      return "<Mod5>";
    case Modifier::Shift:
      return "<Shift>";
  }
  return "";
}

// The syntax's named keys with their key names in the GTK notation.
constexpr std::array<std::pair<std::string_view, std::string_view>, 40> kNamedKeys{{
    {"plus", "plus"},
    {"space", "space"},
    {"tab", "Tab"},
    {"backspace", "BackSpace"},
    {"delete", "Delete"},
    {"insert", "Insert"},
    {"return", "Return"},
    {"enter", "Return"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "Page_Up"},
    {"pagedown", "Page_Down"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"printscreen", "Print"},
    {"capslock", "Caps_Lock"},
    {"numlock", "Num_Lock"},
    {"scrolllock", "Scroll_Lock"},
    {"volumeup", "AudioRaiseVolume"},
    {"volumedown", "AudioLowerVolume"},
    {"volumemute", "AudioMute"},
    {"medianexttrack", "AudioNext"},
    {"mediaprevioustrack", "AudioPrev"},
    {"mediastop", "AudioStop"},
    {"mediaplaypause", "AudioPlay"},
    {",", "comma"},
    {".", "period"},
    {"-", "minus"},
    {"=", "equal"},
    {"/", "slash"},
    {";", "semicolon"},
    {"'", "apostrophe"},
    {"[", "bracketleft"},
    {"]", "bracketright"},
    {"\\", "backslash"},
    {"`", "grave"},
}};

// A named key added to the syntax without its GTK name would silently fall
// through to the bare word, which GTK does not know.
constexpr bool names_every_key() {
  for (std::size_t i = 0; i < kNamedKeys.size(); ++i) {
    if (kNamedKeys[i].first != detail::kNamedKeys[i]) return false;
  }
  return kNamedKeys.size() == detail::kNamedKeys.size();
}
static_assert(names_every_key(), "the GTK names follow the syntax's named keys, in order");

std::string key_notation(const std::string& key) {
  // Letters and digits are their own names; function keys are upper case.
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) return key;
  if (key.size() >= 2 && key[0] == 'f' && std::isdigit(static_cast<unsigned char>(key[1]))) {
    return "F" + key.substr(1);
  }
  for (const auto& [word, name] : kNamedKeys) {
    if (word == key) return std::string(name);
  }
  // Every named key of the syntax is in the table above.
  return key;
}

}  // namespace

std::optional<std::string> gtk_accelerator(std::string_view text) {
  const auto accelerator = detail::parse_accelerator(text);
  if (!accelerator) return std::nullopt;
  std::string notation;
  for (Modifier modifier : accelerator->modifiers) notation += modifier_notation(modifier);
  return notation + key_notation(accelerator->key);
}

}  // namespace platform::gtk
