#include "platform/menu.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Modifier words of the accelerator syntax, in lower case, with the modifier
// in the GTK accelerator notation. Linux has no Command key: CmdOrCtrl is
// Control there, and the plain Command/Super words name the Super key.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kModifiers{{
    {"cmdorctrl", "<Primary>"},
    {"commandorcontrol", "<Primary>"},
    {"ctrl", "<Control>"},
    {"control", "<Control>"},
    {"cmd", "<Super>"},
    {"command", "<Super>"},
    {"super", "<Super>"},
    {"meta", "<Meta>"},
    {"alt", "<Alt>"},
    {"option", "<Alt>"},
    {"altgr", "<Mod5>"},
    {"shift", "<Shift>"},
}};

// Named keys (lower case) with their key names in the GTK notation.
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

template <std::size_t N>
std::optional<std::string_view> find(
    const std::array<std::pair<std::string_view, std::string_view>, N>& table,
    std::string_view key) {
  for (const auto& [word, name] : table) {
    if (word == key) return name;
  }
  return std::nullopt;
}

// The key part of an accelerator: one letter, one digit, F1 to F24 or a
// named key.
std::optional<std::string> key_name(std::string_view text) {
  if (text.size() == 1 && std::isalnum(static_cast<unsigned char>(text[0]))) {
    return lower(text);
  }
  const std::string word = lower(text);
  if (word.size() >= 2 && word.size() <= 3 && word[0] == 'f' &&
      std::ranges::all_of(word.substr(1), [](unsigned char c) { return std::isdigit(c); }) &&
      word[1] != '0') {
    const int number = std::stoi(word.substr(1));
    if (number >= 1 && number <= 24) return "F" + std::to_string(number);
    return std::nullopt;
  }
  if (auto name = find(kNamedKeys, word)) return std::string(*name);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> parse_accelerator(std::string_view text) {
  // The parts are separated by "+"; a trailing "+" after a separator names
  // the plus key itself ("Ctrl++").
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t plus = text.find('+', start);
    if (plus == start && plus + 1 == text.size() && !parts.empty()) {
      parts.push_back(text.substr(plus, 1));
      break;
    }
    if (plus == std::string_view::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
  if (parts.empty()) return std::nullopt;

  std::string modifiers;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const auto modifier = find(kModifiers, lower(parts[i]));
    // An unknown word or a modifier given twice makes the text invalid.
    if (!modifier || modifiers.find(*modifier) != std::string::npos) return std::nullopt;
    modifiers += *modifier;
  }
  const std::string_view last = parts.back();
  auto key = last == "+" ? std::optional<std::string>("plus") : key_name(last);
  if (!key) return std::nullopt;
  return modifiers + *key;
}

MenuItem make_menu_item(std::string id, std::string label, bool enabled,
                        std::string_view accelerator) {
  return MenuItem{
      .id = std::move(id),
      .label = std::move(label),
      .enabled = enabled,
      // The item keeps the text in the portable syntax; each backend turns
      // it into its own notation when the menu is installed.
      .accelerator = parse_accelerator(accelerator) ? std::string(accelerator) : std::string(),
  };
}

// The Linux menu bar has no application submenu, which is the only place
// that would carry the product name; the backend names the product in the
// About item and dialog from the manifest instead.
Menu default_menu([[maybe_unused]] std::string_view product_name) {
  using enum StandardItem;
  return Menu{
      .submenus = {
          Submenu{.title = "File", .items = {Print, Separator, CloseWindow, Separator, Quit}},
          Submenu{.title = "Edit",
                  .items = {Undo, Redo, Separator, Cut, Copy, Paste, SelectAll, Separator, Find,
                            FindNext, FindPrevious}},
          Submenu{.title = "View",
                  .items = {Reload, Back, Forward, Separator, ZoomIn, ZoomOut, ActualSize,
                            Separator, ToggleFullScreen}},
          Submenu{.title = "Window", .items = {Minimize, Maximize}},
          Submenu{.title = "Help", .items = {CopyDiagnostics, Separator, About}},
      }};
}

}  // namespace platform
