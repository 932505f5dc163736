// Fuzzes application/x-www-form-urlencoded decoding and encoding:
// - parse, serialise, parse gives the same pairs;
// - a serialised string is a fixed point of parse then serialise;
// - the serialiser writes only its own alphabet.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "url_invariants.hpp"

namespace {

bool serialiser_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
         std::string_view("*-._+%&=").find(c) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const url::form::Pairs pairs = url::form::parse(input);
  const std::string serialized = url::form::serialize(pairs);
  if (url::form::parse(serialized) != pairs) {
    fuzz::broken("form pairs change over serialise and parse", input, serialized);
  }
  if (url::form::serialize(url::form::parse(serialized)) != serialized) {
    fuzz::broken("a serialised form is not a fixed point", input, serialized);
  }
  for (const char c : serialized) {
    if (!serialiser_byte(c))
      fuzz::broken("serialiser wrote a byte outside its alphabet", input, serialized);
  }
  return 0;
}
