// Hosts: https://url.spec.whatwg.org/#hosts-(domains-and-ip-addresses)
#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal.hpp"

namespace url::detail {
namespace {

// https://url.spec.whatwg.org/#forbidden-host-code-point
bool is_forbidden_host(unsigned char c) {
  // "%" is not in this set because an opaque host may carry percent escapes; is_forbidden_domain()
  // adds it for domains, which are decoded before the check.
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// https://url.spec.whatwg.org/#forbidden-domain-code-point
bool is_forbidden_domain(unsigned char c) {
  return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// https://url.spec.whatwg.org/#concept-ipv6-parser
const char* parse_ipv6(std::string_view input, std::array<std::uint16_t, 8>& address) {
  // As in the other parsers here, the result is nullptr on success or a string literal describing
  // the fault. On failure address may be partly filled.
  constexpr const char* kInvalid = "invalid IPv6 address";
  address.fill(0);
  int piece_index = 0;
  // Index of the first piece after "::", or -1 while none has been seen.
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = input.size();
  // Gives -1 past the end, so the code below can look ahead without checking bounds itself.
  const auto at = [&](std::size_t i) { return i < n ? static_cast<unsigned char>(input[i]) : -1; };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return kInvalid;
    p += 2;
    // The "::" stands for at least one zero piece, so it takes up an index of its own.
    compress = ++piece_index;
  }
  while (at(p) != -1) {
    if (piece_index == 8) return kInvalid;
    if (at(p) == ':') {
      // The colon after a piece is consumed further down, so one met here is the second of a "::",
      // and only one of those is allowed.
      if (compress != -1) return kInvalid;
      ++p;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // Stops after four digits; a fifth is neither "." nor ":" and is refused below.
    while (length < 4 && is_ascii_hex(at(p))) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return kInvalid;
      // The digits just read were the start of an embedded IPv4 address, so step back and read
      // them again as decimal.
      p -= length;
      // The IPv4 part fills two pieces, so it can start at index 6 at the latest.
      if (piece_index > 6) return kInvalid;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return kInvalid;
          }
        }
        if (!is_ascii_digit(at(p))) return kInvalid;
        while (is_ascii_digit(at(p))) {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            // A digit after a leading zero, as in "01", is refused.
            return kInvalid;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return kInvalid;
          ++p;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return kInvalid;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon at the end, as in "1:2:", has no piece after it.
      if (at(p) == -1) return kInvalid;
    } else if (at(p) != -1) {
      return kInvalid;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    // Moves the pieces read after "::" to the end and leaves zeros in their place. For "1::2" the
    // pieces are 1,0,2 with compress 2 and piece_index 3, so one swap puts the 2 at index 7.
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return kInvalid;
  }
  return nullptr;
}

// https://url.spec.whatwg.org/#concept-ipv6-serializer
void serialize_ipv6(const std::array<std::uint16_t, 8>& address, std::string& out) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1;
  // Starting at 1 keeps a lone zero piece from being compressed, and the strict comparison below
  // keeps the first of equal runs. 1:0:0:2:0:0:0:3 is written 1:0:0:2::3.
  int best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  out.push_back('[');
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // The piece before has already written one colon, so a second is enough except at the very
      // start.
      out.append(i == 0 ? "::" : ":");
      // The loop's own increment skips the last piece of the run.
      i += best - 1;
      continue;
    }
    static constexpr char kLowerHex[] = "0123456789abcdef";
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int digit = (address[i] >> shift) & 15;
      // Drops leading zeros, but the last digit is always written, so a zero piece reads "0".
      if (leading && digit == 0 && shift != 0) continue;
      leading = false;
      out.push_back(kLowerHex[digit]);
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
}

// https://url.spec.whatwg.org/#ipv4-number-parser
// Values past 2^32 are held at 2^32 + 1: they fail the range checks all the
// same and cannot overflow.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // An empty part, as in "1..2", is not a number.
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    // "0x" with nothing after it passes the loop without a digit and counts as 0.
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    // A lone "0" does not get here and stays decimal. "08" does, and fails because 8 is no octal
    // digit.
    input.remove_prefix(1);
    radix = 8;
  }
  constexpr std::uint64_t kCap = (std::uint64_t{1} << 32) + 1;
  std::uint64_t value = 0;
  for (char c : input) {
    unsigned digit;
    if (radix == 16 && is_ascii_hex(c)) {
      digit = static_cast<unsigned>(hex_value(c));
    } else if (is_ascii_digit(c) && static_cast<unsigned>(c - '0') < radix) {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    if (value > kCap) value = kCap;
  }
  return value;
}

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input) {
  // One trailing dot is ignored, so "1.2.3.4." still ends in the number 4.
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  const auto dot = input.rfind('.');
  const auto last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  if (!last.empty()) {
    // Tested apart from parse_ipv4_number() because "09" is all digits but not valid octal. It
    // must still count as a number, so that "a.09" is refused as an IPv4 address and not accepted
    // as a domain. The call below adds hexadecimal forms such as "0x1f".
    bool digits = true;
    for (char c : last) digits = digits && is_ascii_digit(c);
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

// https://url.spec.whatwg.org/#concept-ipv4-parser
const char* parse_ipv4(std::string_view input, std::string& out) {
  constexpr const char* kInvalid = "invalid IPv4 address";
  if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  while (true) {
    const auto dot = input.find('.');
    // A fifth part is refused before it could be written past the end of numbers.
    if (count == 4) return kInvalid;
    const auto number = parse_ipv4_number(input.substr(0, dot));
    if (!number) return kInvalid;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    input.remove_prefix(dot + 1);
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return kInvalid;
  }
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return kInvalid;
  std::uint64_t ipv4 = numbers[count - 1];
  // The earlier numbers go to the top bytes in order: "1.2.3" is 1 << 24 plus 2 << 16 plus 3,
  // written as 1.2.0.3.
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  // https://url.spec.whatwg.org/#concept-ipv4-serializer
  out.clear();
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.append(std::to_string((ipv4 >> shift) & 0xFF));
    if (shift != 0) out.push_back('.');
  }
  return nullptr;
}

const UIDNA* uts46(bool be_strict) {
  // The standard's flags: CheckBidi, CheckJoiners and nontransitional
  // processing always; UseSTD3ASCIIRules only when strict. ICU always checks
  // hyphens and DNS lengths; those errors are dropped below when not strict.
  const auto open = [](std::uint32_t extra) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE | extra,
                        &status);
    return U_SUCCESS(status) ? idna : nullptr;
  };
  // Both instances are opened on the first call, whichever is asked for, and kept until the
  // process ends. One that failed to open stays null and is not tried again.
  static const UIDNA* const lenient = open(0);
  static const UIDNA* const strict = open(UIDNA_USE_STD3_RULES);
  return be_strict ? strict : lenient;
}

}  // namespace

void percent_decode(std::string_view in, std::string& out) {
  // Cleared before in is read, so in must not be a view of out.
  out.clear();
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // A "%" without two hex digits after it is copied as it is. Decoding is done once only:
    // "%2541" gives "%41", not "A".
    if (in[i] == '%' && i + 2 < in.size() && is_ascii_hex(in[i + 1]) && is_ascii_hex(in[i + 2])) {
      out.push_back(static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2])));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
}

void utf8_replace_invalid(std::string& text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t i = 0;
  // Finds the length of the well-formed sequence at `at`, or 0, and how many
  // bytes the ill-formed one takes (the maximal subpart).
  const auto sequence = [&](std::size_t at, std::size_t& bad) -> std::size_t {
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t needed;
    // These bounds hold for the second byte only and are widened again after it. E0 and F0 need a
    // higher lower bound to refuse overlong forms, ED a smaller upper one to refuse surrogates,
    // and F4 one to stay within U+10FFFF.
    unsigned char lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;
    } else {
      bad = 1;
      return 0;
    }
    for (std::size_t k = 1; k <= needed; ++k) {
      if (at + k >= text.size() || byte(at + k) < lower || byte(at + k) > upper) {
        // Counts the lead and the continuation bytes that did fit, so it is at least 1 and the
        // caller always moves on. E2 82 41 gives 2: one U+FFFD, and the 41 is read afresh as "A".
        bad = k;
        return 0;
      }
      lower = 0x80;
      upper = 0xBF;
    }
    return needed + 1;
  };
  std::size_t bad = 0;
  while (i < text.size()) {
    // The first pass only looks for a fault, so well-formed text returns below without being
    // copied.
    const auto length = sequence(i, bad);
    if (length == 0) break;
    i += length;
  }
  if (i == text.size()) return;
  std::string fixed(text, 0, i);
  while (i < text.size()) {
    const auto length = sequence(i, bad);
    if (length == 0) {
      fixed.append("\xEF\xBF\xBD");
      i += bad;
    } else {
      fixed.append(text, i, length);
      i += length;
    }
  }
  text = std::move(fixed);
}

// out is overwritten from the start, so domain must not view it, and after an error its content is
// of no use.
const char* domain_to_ascii(std::string_view domain, bool be_strict, std::string& out) {
  constexpr const char* kInvalidIdn = "invalid international domain name";
  bool ascii = true;
  for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  out.clear();
  if (ascii && !be_strict) {
    // An ASCII domain maps to its lower case: UTS #46 would only lower-case
    // it, and the standard keeps labels that look like Punycode as they are.
    out.reserve(domain.size());
    for (char c : domain) out.push_back(ascii_lower(c));
  } else {
    const UIDNA* idna = uts46(be_strict);
    if (!idna) return kInvalidIdn;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    out.resize(domain.size() * 4 + 64);
    auto length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    // The first size is a guess. On overflow ICU returns the length it needs, and the call is
    // repeated with clean status and info.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      status = U_ZERO_ERROR;
      info = UIDNA_INFO_INITIALIZER;
      out.resize(static_cast<std::size_t>(length));
      length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                      out.data(), static_cast<int32_t>(out.size()), &info, &status);
    }
    if (U_FAILURE(status)) return kInvalidIdn;
    out.resize(static_cast<std::size_t>(length));
    // ICU reports faults in the domain here and not in status, so both have to be checked.
    std::uint32_t errors = info.errors;
    if (!be_strict) {
      errors &= ~static_cast<std::uint32_t>(
          UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
          UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG);
    }
    if (errors != 0) return kInvalidIdn;
  }
  // Input that is not empty can still map to nothing, such as a lone soft hyphen when be_strict is
  // false.
  if (out.empty()) return "empty host";
  for (char c : out) {
    // Checked after the mapping because that can bring forbidden characters in: a full-width
    // percent sign becomes "%".
    if (is_forbidden_domain(static_cast<unsigned char>(c))) return "invalid domain character";
  }
  return nullptr;
}

namespace {

const char* parse_host_into(std::string_view input, bool is_opaque, std::string& out) {
  // Brackets mean IPv6 for both kinds of host, so this comes before the opaque branch.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return "invalid IPv6 address";
    std::array<std::uint16_t, 8> address;
    if (const char* error = parse_ipv6(input.substr(1, input.size() - 2), address)) return error;
    out.clear();
    serialize_ipv6(address, out);
    return nullptr;
  }
  if (is_opaque) {
    // https://url.spec.whatwg.org/#concept-opaque-host-parser
    for (char c : input) {
      if (is_forbidden_host(static_cast<unsigned char>(c))) return "invalid host character";
    }
    out.clear();
    // Opaque hosts are neither decoded nor lower-cased, and an empty one is accepted.
    append_encoded(out, input, kC0ControlSet);
    return nullptr;
  }
  if (input.empty()) return "empty host";
  thread_local std::string domain;
  if (input.find('%') != std::string_view::npos) {
    percent_decode(input, domain);
    // Escapes can decode to arbitrary bytes, so the result is made well-formed UTF-8 before the
    // domain mapping.
    utf8_replace_invalid(domain);
  } else {
    domain.assign(input);
  }
  if (const char* error = domain_to_ascii(domain, false, out)) return error;
  if (ends_in_a_number(out)) return parse_ipv4(std::string(out), out);
  return nullptr;
}

}  // namespace

// input is read in full before out is written, so it may be a view of out's own text.
const char* parse_host(std::string_view input, bool is_opaque, std::string& out) {
  // The host is written to the URL only when it parsed, because a setter
  // that fails here must leave the URL's host as it was.
  thread_local std::string host;
  if (const char* error = parse_host_into(input, is_opaque, host)) return error;
  out.assign(host);
  return nullptr;
}

}  // namespace url::detail
