#pragma once

// What must hold for every URL the library hands out, whatever the input:
// - its href parses again, with no base, to the same href, with the same
//   components and the same origin;
// - its href is the concatenation of its components.
// A URL changed by a setter keeps them too, with one exception that the
// standard itself makes (and its reference implementation shows): the
// protocol setter turns a special URL whose host is "localhost" into a file
// URL that keeps the host, which the parser drops from file URLs
// ("https://localhost/x", protocol "file": "file://localhost/x", which
// parses to "file:///x"). There the href parses to the same URL without
// that host, and that URL keeps every invariant: a second parse is stable.
// A broken invariant aborts, which libFuzzer records as a crash with the
// input that caused it.

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "url/url.hpp"

namespace fuzz {

[[noreturn]] inline void broken(std::string_view what, std::string_view input,
                                std::string_view detail) {
  std::cerr << "invariant broken: " << what << "\n  input: " << input << "\n  detail: " << detail
            << "\n";
  std::abort();
}

// The bytes before the first line feed and those after it; the second part
// is absent when there is no line feed.
inline std::pair<std::string_view, std::optional<std::string_view>> split_line(
    std::string_view data) {
  const auto at = data.find('\n');
  if (at == std::string_view::npos) return {data, std::nullopt};
  return {data.substr(0, at), data.substr(at + 1)};
}

inline bool same_origin(const url::Origin& a, const url::Origin& b) {
  return a.is_opaque() ? b.is_opaque() : a == b;
}

// Whether `u` is a file URL that kept the host "localhost", which only a
// setter can leave (see above).
inline bool kept_file_localhost(const url::Url& u) {
  return u.scheme() == "file" && u.hostname() == "localhost";
}

enum class Made { ByParser, BySetter };

inline void check_url(const url::Url& u, std::string_view input, Made made = Made::ByParser);

// The href's second parse and what it must give back.
inline void check_reparse(const url::Url& u, std::string_view input, Made made) {
  const auto again = url::Url::parse(u.href());
  if (!again) broken("href does not parse", input, std::string(u.href()) + ": " + again.error());
  if (made == Made::BySetter && kept_file_localhost(u)) {
    std::string without_host = "file://" + std::string(u.pathname());
    if (u.query()) without_host += "?" + std::string(*u.query());
    if (u.fragment()) without_host += "#" + std::string(*u.fragment());
    if (again->href() != without_host) {
      broken("file URL with the host localhost does not parse to itself without it", input,
             std::string(u.href()) + " -> " + std::string(again->href()));
    }
    check_url(*again, input);
    return;
  }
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
}

inline void check_url(const url::Url& u, std::string_view input, Made made) {
  check_reparse(u, input, made);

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

}  // namespace fuzz
