// Fuzzes the URL parser, the setters and the form codec, and checks what must
// hold for every input rather than only that nothing crashes:
// - a parsed URL's href parses again, with no base, to the same href, with
//   the same components and the same origin;
// - the href is the concatenation of its components;
// - after any setter the href still parses to itself;
// - form parse, serialise, parse gives the same pairs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace {

[[noreturn]] void broken(std::string_view what, std::string_view input, std::string_view detail) {
  std::cerr << "invariant broken: " << what << "\n  input: " << input << "\n  detail: " << detail
            << "\n";
  std::abort();
}

bool same_origin(const url::Origin& a, const url::Origin& b) {
  return a.is_opaque() ? b.is_opaque() : a == b;
}

void check_url(const url::Url& u, std::string_view input) {
  const auto again = url::Url::parse(u.href());
  if (!again) broken("href does not parse", input, std::string(u.href()) + ": " + again.error());
  if (again->href() != u.href()) {
    broken("href does not parse to itself", input,
           std::string(u.href()) + " -> " + std::string(again->href()));
  }
  if (again->pathname() != u.pathname() || again->host() != u.host() ||
      again->search() != u.search() || again->hash() != u.hash() || again->query() != u.query() ||
      again->fragment() != u.fragment() || again->has_host() != u.has_host() ||
      again->has_opaque_path() != u.has_opaque_path()) {
    broken("components differ after reparsing", input, u.href());
  }
  if (!same_origin(again->origin(), u.origin()) ||
      again->origin().serialize() != u.origin().serialize()) {
    broken("origin differs after reparsing", input, u.href());
  }

  std::string rebuilt(u.protocol());
  if (u.has_host()) {
    rebuilt += "//";
    if (!u.username().empty() || !u.password().empty()) {
      rebuilt += u.username();
      if (!u.password().empty()) rebuilt += ":" + std::string(u.password());
      rebuilt += "@";
    }
    rebuilt += u.host();
  } else if (!u.has_opaque_path() && u.pathname().starts_with("//")) {
    rebuilt += "/.";
  }
  rebuilt += u.pathname();
  if (u.query()) rebuilt += "?" + std::string(*u.query());
  if (u.fragment()) rebuilt += "#" + std::string(*u.fragment());
  if (rebuilt != u.href()) broken("href is not its components", input, rebuilt);
  if (u.protocol() != std::string(u.scheme()) + ":") broken("protocol", input, u.href());
}

void check_setters(const url::Url& original, std::string_view value, std::string_view input) {
  using Setter = bool (*)(url::Url&, std::string_view);
  const Setter setters[] = {
      [](url::Url& u, std::string_view v) { return u.set_protocol(v); },
      [](url::Url& u, std::string_view v) { return u.set_username(v); },
      [](url::Url& u, std::string_view v) { return u.set_password(v); },
      [](url::Url& u, std::string_view v) { return u.set_host(v); },
      [](url::Url& u, std::string_view v) { return u.set_hostname(v); },
      [](url::Url& u, std::string_view v) { return u.set_port(v); },
      [](url::Url& u, std::string_view v) { return u.set_pathname(v); },
      [](url::Url& u, std::string_view v) {
        u.set_search(v);
        return true;
      },
      [](url::Url& u, std::string_view v) {
        u.set_hash(v);
        return true;
      },
  };
  for (const Setter set : setters) {
    url::Url u = original;
    set(u, value);
    check_url(u, input);
  }
}

const url::Url& base(std::uint8_t which) {
  static const url::Url bases[] = {
      *url::Url::parse("https://user:pw@ostrel.com:8443/a/b/c?q=1#f"),
      *url::Url::parse("file:///C:/dir/file.txt"),
      *url::Url::parse("sc://host/p/q"),
      *url::Url::parse("sc:/p/q"),
      *url::Url::parse("data:text/plain,x"),
  };
  return bases[which % std::size(bases)];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  // The first byte picks the base and splits the rest into URL and value.
  const auto parsed =
      (data[0] & 0x80) ? url::Url::parse(input, &base(data[0])) : url::Url::parse(input);
  if (parsed) {
    check_url(*parsed, input);
    const auto split = input.size() * (data[0] & 0x0F) / 16;
    check_setters(*parsed, input.substr(split), input);
    check_setters(base(data[0]), input, input);
  } else if (parsed.error().empty()) {
    broken("failure without a description", input, "");
  }

  const auto pairs = url::form::parse(input);
  if (url::form::parse(url::form::serialize(pairs)) != pairs) {
    broken("form pairs change over serialize and parse", input, url::form::serialize(pairs));
  }

  if (const auto ascii = url::domain_to_ascii(input, data[0] & 1)) {
    for (char c : *ascii) {
      if (static_cast<unsigned char>(c) >= 0x80)
        broken("domain_to_ascii gave non-ASCII", input, *ascii);
    }
  }
  return 0;
}
