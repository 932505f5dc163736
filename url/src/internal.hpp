// Pieces shared by the parser, the host parser and the form encoder.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace url::detail {

// https://url.spec.whatwg.org/#special-scheme
// The special schemes are told apart by this tag so that the hot paths compare
// one byte instead of strings.
enum class Scheme : std::uint8_t { kNotSpecial, kHttp, kHttps, kWs, kWss, kFtp, kFile };

Scheme scheme_type(std::string_view scheme);
std::optional<std::uint16_t> default_port(Scheme scheme);

// A URL record as the standard's parser builds it. A list path is kept as its
// serialisation: every segment with a "/" in front, so that [] is "", [""] is
// "/" and ["a", ""] is "/a/". An opaque path is kept as it is.
struct Record {
  std::string scheme;
  Scheme type = Scheme::kNotSpecial;
  std::string username;
  std::string password;
  bool has_host = false;
  std::string host;  // serialised
  std::optional<std::uint16_t> port;
  bool opaque_path = false;
  std::string path;
  bool has_query = false;
  std::string query;
  bool has_fragment = false;
  std::string fragment;

  bool special() const { return type != Scheme::kNotSpecial; }
  bool includes_credentials() const { return !username.empty() || !password.empty(); }
  // Keeps each string's capacity, so that a reused record parses without
  // allocating.
  void clear();
};

struct View;

// https://url.spec.whatwg.org/#concept-basic-url-parser
enum class State : std::uint8_t {
  kNone,
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kHostname,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// What a state override did when it did not fail but left the URL as it was
// (the standard's plain "return" in the setters' paths).
inline constexpr const char* kUnchanged = "value not applicable to this URL";

// Runs the basic URL parser on `url`. Returns nullptr on success, otherwise
// a short description of the failure (or kUnchanged).
const char* basic_parse(std::string_view input, const View* base, Record& url,
                        State state_override);

// https://url.spec.whatwg.org/#concept-host-parser
// Writes the serialised host to `out`. Returns nullptr or an error text.
const char* parse_host(std::string_view input, bool is_opaque, std::string& out);

// https://url.spec.whatwg.org/#concept-domain-to-ascii
const char* domain_to_ascii(std::string_view domain, bool be_strict, std::string& out);

// https://url.spec.whatwg.org/#percent-encoded-bytes
using EncodeSet = std::array<bool, 256>;

constexpr EncodeSet make_encode_set(std::string_view extra) {
  EncodeSet set{};
  for (int c = 0; c < 256; ++c) set[c] = c < 0x20 || c > 0x7E;
  for (char c : extra) set[static_cast<unsigned char>(c)] = true;
  return set;
}

// https://url.spec.whatwg.org/#c0-control-percent-encode-set
inline constexpr EncodeSet kC0ControlSet = make_encode_set("");
// https://url.spec.whatwg.org/#fragment-percent-encode-set
inline constexpr EncodeSet kFragmentSet = make_encode_set(" \"<>`");
// https://url.spec.whatwg.org/#query-percent-encode-set
inline constexpr EncodeSet kQuerySet = make_encode_set(" \"#<>");
// https://url.spec.whatwg.org/#special-query-percent-encode-set
inline constexpr EncodeSet kSpecialQuerySet = make_encode_set(" \"#<>'");
// https://url.spec.whatwg.org/#path-percent-encode-set
inline constexpr EncodeSet kPathSet = make_encode_set(" \"#<>?^`{}");
// https://url.spec.whatwg.org/#userinfo-percent-encode-set
inline constexpr EncodeSet kUserinfoSet = make_encode_set(" \"#<>?^`{}/:;=@[\\]|");

inline constexpr char kUpperHex[] = "0123456789ABCDEF";

inline void append_encoded(std::string& out, unsigned char c, const EncodeSet& set) {
  if (set[c]) {
    const char escape[3] = {'%', kUpperHex[c >> 4], kUpperHex[c & 15]};
    out.append(escape, 3);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

inline void append_encoded(std::string& out, std::string_view in, const EncodeSet& set) {
  // Runs of bytes that stay as they are are copied in one append.
  std::size_t run = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (set[c]) {
      out.append(in.data() + run, i - run);
      append_encoded(out, c, set);
      run = i + 1;
    }
  }
  out.append(in.data() + run, in.size() - run);
}

constexpr bool is_ascii_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_hex(int c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
constexpr int hex_value(int c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
}

// https://url.spec.whatwg.org/#percent-decode
void percent_decode(std::string_view in, std::string& out);

// https://encoding.spec.whatwg.org/#utf-8-decode-without-bom
// Replaces each ill-formed UTF-8 sequence with U+FFFD, as the Encoding
// Standard's decoder does; well-formed text is returned unchanged.
void utf8_replace_invalid(std::string& text);

// A parsed URL's components as views into its href, for reading a base URL
// without copying it.
struct View {
  std::string_view scheme;
  Scheme type = Scheme::kNotSpecial;
  std::string_view username;
  std::string_view password;
  bool has_host = false;
  std::string_view host;
  std::optional<std::uint16_t> port;
  bool opaque_path = false;
  std::string_view path;
  bool has_query = false;
  std::string_view query;
  bool has_fragment = false;
  std::string_view fragment;
};

// Gives the parser and the setters access to a Url's offsets.
struct Access {
  static Url from_record(const Record& record);
  static View view(const Url& url);
  static void to_record(const Url& url, Record& record);
};

}  // namespace url::detail
