// How values from outside the shell are written into log lines.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// The text in double quotes, with the quote and the backslash escaped, so
// that a value can never end the quotes early or fake another field.
inline std::string quoted(std::string_view text) {
  std::string result = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') result += '\\';
    result += c;
  }
  return result + '"';
}

}  // namespace ostrel
