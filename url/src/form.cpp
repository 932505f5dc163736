// https://url.spec.whatwg.org/#application/x-www-form-urlencoded
#include <string>
#include <string_view>

#include "internal.hpp"
#include "url/url.hpp"

namespace url::form {
namespace {

// Converts between form-encoded text and a list of name and value pairs, keeping order and
// duplicates. Parsing cuts the text at "&" and at the first "=" before decode() sees it, so
// escaped separators stay part of the data; serialising runs encode() on both halves and joins
// them again.
std::string decode(std::string_view in) {
  std::string plus_as_space(in);
  for (char& c : plus_as_space) {
    // Must come before percent-decoding, or the plus from "%2B" would turn into a space too:
    // "a+b%2Bc" gives "a b+c".
    if (c == '+') c = ' ';
  }
  std::string out;
  detail::percent_decode(plus_as_space, out);
  detail::utf8_replace_invalid(out);
  return out;
}

bool stays_as_is(unsigned char c) {
  return detail::is_ascii_alpha(c) || detail::is_ascii_digit(c) || c == '*' || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

// https://url.spec.whatwg.org/#concept-urlencoded-parser
Pairs parse(std::string_view input) {
  Pairs pairs;
  while (!input.empty()) {
    const auto amp = input.find('&');
    const auto piece = input.substr(0, amp);
    input.remove_prefix(amp == std::string_view::npos ? input.size() : amp + 1);
    // Skips the gaps in input such as "a&&b&".
    if (piece.empty()) continue;
    const auto eq = piece.find('=');
    if (eq == std::string_view::npos) {
      pairs.emplace_back(decode(piece), std::string());
    } else {
      // Later "=" signs belong to the value: "a=b=c" is the name a with the value b=c.
      pairs.emplace_back(decode(piece.substr(0, eq)), decode(piece.substr(eq + 1)));
    }
  }
  return pairs;
}

// https://url.spec.whatwg.org/#concept-urlencoded-byte-serializer
std::string encode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (stays_as_is(c)) {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      const char escape[3] = {'%', detail::kUpperHex[c >> 4], detail::kUpperHex[c & 15]};
      out.append(escape, 3);
    }
  }
  return out;
}

// https://url.spec.whatwg.org/#concept-urlencoded-serializer
std::string serialize(const Pairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Every pair writes at least its "=", so out is empty only before the first one.
    if (!out.empty()) out.push_back('&');
    out.append(encode(name));
    out.push_back('=');
    out.append(encode(value));
  }
  return out;
}

}  // namespace url::form
