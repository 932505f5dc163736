// A URL parser and serialiser following the WHATWG URL Standard
// (https://url.spec.whatwg.org/), with origins, resolution against a base and
// the application/x-www-form-urlencoded format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace url {

namespace detail {
struct Record;
struct Access;
}  // namespace detail

// https://url.spec.whatwg.org/#concept-url-origin
// A tuple origin (scheme, host, port) or an opaque origin. Opaque origins are
// never equal to anything, themselves included, as in the standard.
class Origin {
 public:
  static Origin opaque();
  static Origin tuple(std::string scheme, std::string host, std::optional<std::uint16_t> port);

  bool is_opaque() const { return opaque_; }
  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  std::optional<std::uint16_t> port() const { return port_; }

  // https://html.spec.whatwg.org/multipage/browsers.html#ascii-serialisation-of-an-origin
  // "null" for an opaque origin, otherwise scheme "://" host [":" port].
  std::string serialize() const;

  friend bool operator==(const Origin& a, const Origin& b);

 private:
  bool opaque_ = true;
  std::string scheme_;
  std::string host_;
  std::optional<std::uint16_t> port_;
};

// A parsed URL. It keeps its href serialisation and the offsets of each
// component, so getters are views into one string and cost nothing.
class Url {
 public:
  // https://url.spec.whatwg.org/#concept-url-parser
  // On failure the error is a short description such as "invalid port".
  static std::expected<Url, std::string> parse(std::string_view input, const Url* base = nullptr);
  static std::expected<Url, std::string> parse(std::string_view input, std::string_view base);

  // Getters, named and shaped as the standard's URL API.
  std::string_view href() const { return href_; }
  std::string_view protocol() const;  // scheme followed by ":"
  std::string_view scheme() const;    // without the ":"
  std::string_view username() const;
  std::string_view password() const;
  std::string_view host() const;      // host with ":" port when there is one
  std::string_view hostname() const;  // serialised host; empty when there is none
  std::string_view port() const;      // "" when there is none
  std::string_view pathname() const;
  std::string_view search() const;  // "" or "?" followed by the query
  std::string_view hash() const;    // "" or "#" followed by the fragment

  bool has_host() const;  // false for a null host (an empty host is a host)
  std::optional<std::uint16_t> port_number() const;
  std::optional<std::string_view> query() const;     // without "?"; nullopt for null
  std::optional<std::string_view> fragment() const;  // without "#"; nullopt for null
  bool has_opaque_path() const;
  bool is_special() const;

  Origin origin() const;

  // Setters follow the standard's API: a value that the standard rejects
  // leaves the URL unchanged and returns false. The one exception is the
  // standard's own: a host followed by an invalid port (host "a.b:x") keeps
  // the new host and still returns false.
  bool set_href(std::string_view value);
  bool set_protocol(std::string_view value);
  bool set_username(std::string_view value);
  bool set_password(std::string_view value);
  bool set_host(std::string_view value);
  bool set_hostname(std::string_view value);
  bool set_port(std::string_view value);
  bool set_pathname(std::string_view value);
  void set_search(std::string_view value);
  void set_hash(std::string_view value);

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

  // The longest href a Url holds (its offsets are 32 bits wide); parsing
  // anything longer fails with "URL too long" and setters refuse it.
  static constexpr std::size_t kMaxLength = UINT32_MAX - 64;

 private:
  friend struct detail::Access;

  static constexpr std::uint32_t kNone = UINT32_MAX;

  std::string_view slice(std::uint32_t begin, std::uint32_t end) const {
    return std::string_view(href_).substr(begin, end - begin);
  }
  std::uint32_t query_end() const;

  std::string href_;
  // Offsets into href_. The scheme ends at scheme_end_ (the ":"); the
  // components without a value are empty ranges at the place they would
  // occupy. query_begin_ and fragment_begin_ point at "?" and "#", or are
  // kNone when the query or fragment is null.
  std::uint32_t scheme_end_ = 0;
  std::uint32_t username_begin_ = 0, username_end_ = 0;
  std::uint32_t password_begin_ = 0, password_end_ = 0;
  std::uint32_t host_begin_ = 0, host_end_ = 0;
  std::uint32_t port_begin_ = 0, port_end_ = 0;
  std::uint32_t path_begin_ = 0, path_end_ = 0;
  std::uint32_t query_begin_ = kNone, fragment_begin_ = kNone;
  std::optional<std::uint16_t> port_;
  std::uint8_t scheme_type_ = 0;
  bool has_host_ = false;
  bool opaque_path_ = false;
};

// https://url.spec.whatwg.org/#concept-domain-to-ascii
std::expected<std::string, std::string> domain_to_ascii(std::string_view domain, bool be_strict);

// https://url.spec.whatwg.org/#application/x-www-form-urlencoded
namespace form {
using Pairs = std::vector<std::pair<std::string, std::string>>;
Pairs parse(std::string_view input);
std::string serialize(const Pairs& pairs);
// The byte serialiser alone: letters, digits and "*-._" unchanged, space to
// "+", every other UTF-8 byte to "%XX" with upper-case hex.
std::string encode(std::string_view value);
}  // namespace form

}  // namespace url
