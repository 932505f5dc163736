// Fuzzes the URL parser with and without a base. The input is the URL, or
// the base, a line feed and the URL. Besides the invariants of every URL:
// - a parsed URL's href resolves against the base to itself, since an href
//   is always absolute;
// - a failure always says why;
// - domain-to-ASCII never answers with a non-ASCII byte.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "url_invariants.hpp"

namespace {

void check_parsed(const std::expected<url::Url, std::string>& parsed, const url::Url* base,
                  std::string_view input) {
  if (!parsed) {
    if (parsed.error().empty()) fuzz::broken("failure without a description", input, "");
    return;
  }
  fuzz::check_url(*parsed, input);
  if (base == nullptr) return;
  const auto resolved = url::Url::parse(parsed->href(), base);
  if (!resolved || resolved->href() != parsed->href()) {
    fuzz::broken("href does not resolve to itself against the base", input, parsed->href());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto [first, second] = fuzz::split_line(bytes);

  if (!second) {
    check_parsed(url::Url::parse(first), nullptr, bytes);
  } else if (const auto base = url::Url::parse(first)) {
    fuzz::check_url(*base, bytes);
    check_parsed(url::Url::parse(*second, &*base), &*base, bytes);
  }

  for (const bool strict : {false, true}) {
    if (const auto ascii = url::domain_to_ascii(first, strict)) {
      for (const char c : *ascii) {
        if (static_cast<unsigned char>(c) >= 0x80) {
          fuzz::broken("domain_to_ascii gave non-ASCII", bytes, *ascii);
        }
      }
    }
  }
  return 0;
}
