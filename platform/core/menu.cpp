#include "platform/menu.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "accelerator.hpp"

namespace platform {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Modifier words of the accelerator syntax, in lower case. Several words
// may name one modifier; a backend decides what each modifier is on its
// desktop.
constexpr std::array<std::pair<std::string_view, detail::Modifier>, 12> kModifiers{{
    {"cmdorctrl", detail::Modifier::CmdOrCtrl},
    {"commandorcontrol", detail::Modifier::CmdOrCtrl},
    {"ctrl", detail::Modifier::Control},
    {"control", detail::Modifier::Control},
    {"cmd", detail::Modifier::Super},
    {"command", detail::Modifier::Super},
    {"super", detail::Modifier::Super},
    {"meta", detail::Modifier::Meta},
    {"alt", detail::Modifier::Alt},
    {"option", detail::Modifier::Alt},
    {"altgr", detail::Modifier::AltGr},
    {"shift", detail::Modifier::Shift},
}};

std::optional<detail::Modifier> find_modifier(std::string_view word) {
  for (const auto& [name, modifier] : kModifiers) {
    if (name == word) return modifier;
  }
  return std::nullopt;
}

// The key part of an accelerator: one letter, one digit, F1 to F24 or a
// named key.
std::optional<std::string> key_name(std::string_view text) {
  const std::string word = lower(text);
  if (text.size() == 1 && std::isalnum(static_cast<unsigned char>(text[0]))) return word;
  if (word.size() >= 2 && word.size() <= 3 && word[0] == 'f' &&
      std::ranges::all_of(word.substr(1), [](unsigned char c) { return std::isdigit(c); }) &&
      word[1] != '0') {
    const int number = std::stoi(word.substr(1));
    if (number >= 1 && number <= 24) return word;
    return std::nullopt;
  }
  if (std::ranges::find(detail::kNamedKeys, word) != detail::kNamedKeys.end()) return word;
  return std::nullopt;
}

}  // namespace

std::optional<detail::Accelerator> detail::parse_accelerator(std::string_view text) {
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

  Accelerator accelerator;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const auto modifier = find_modifier(lower(parts[i]));
    // An unknown word or a modifier given twice makes the text invalid.
    if (!modifier ||
        std::ranges::find(accelerator.modifiers, *modifier) != accelerator.modifiers.end()) {
      return std::nullopt;
    }
    accelerator.modifiers.push_back(*modifier);
  }
  const std::string_view last = parts.back();
  auto key = last == "+" ? std::optional<std::string>("plus") : key_name(last);
  if (!key) return std::nullopt;
  accelerator.key = *std::move(key);
  return accelerator;
}

MenuItem make_menu_item(std::string id, std::string label, bool enabled,
                        std::string_view accelerator) {
  return MenuItem{
      .id = std::move(id),
      .label = std::move(label),
      .enabled = enabled,
      // The item keeps the text in the portable syntax; each backend turns
      // it into its own notation when the menu is installed.
      .accelerator =
          detail::parse_accelerator(accelerator) ? std::string(accelerator) : std::string(),
  };
}

}  // namespace platform
