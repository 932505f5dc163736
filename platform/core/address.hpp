#pragma once

// The addresses a web engine hands over as text.

#include <optional>

#include "url/url.hpp"

namespace platform {

// `text` parsed as a URL; nullopt for none or for one the parser rejects.
inline std::optional<url::Url> parse_address(const char* text) {
  if (text == nullptr) return std::nullopt;
  auto parsed = url::Url::parse(text);
  if (!parsed) return std::nullopt;
  return *std::move(parsed);
}

}  // namespace platform
