// The basic URL parser: https://url.spec.whatwg.org/#concept-basic-url-parser
//
// The input is UTF-8. The state machine walks it byte by byte: every code
// point outside ASCII only ever gets percent-encoded or copied as a whole, and
// doing that to each of its bytes gives the same result as doing it to the
// code point.
#include <cstddef>
#include <string>
#include <string_view>

#include "internal.hpp"

namespace url::detail {
namespace {

// Turns a URL string into a Record, either as a whole or, under a state override, one component at
// a time for a setter. One loop feeds bytes to the current state, which gathers text in a shared
// buffer, writes finished parts to the record and picks the next state. A state that meets a byte
// belonging to its successor steps the index back, so that the successor reads the same byte
// again. Relative input takes its missing parts from the base, and the dot-segment and
// drive-letter helpers decide how the path grows or shrinks.
constexpr int kEof = -1;

// The cast matters where char is signed: bytes from 0x80 up would be negative there, and the
// trimming would eat UTF-8 text at the ends of the input.
bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// Where a path segment ends in the path state.
bool is_path_delimiter(char c, bool special, bool override) {
  // Under an override "?" and "#" do not end the segment. They stay in the run, and kPathSet
  // encodes them, so a path of "a?b" becomes "/a%3Fb".
  return c == '/' || (special && c == '\\') || (!override && (c == '?' || c == '#'));
}

// https://url.spec.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// https://url.spec.whatwg.org/#normalized-windows-drive-letter
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::string_view s) {
  // The two characters must be the whole text or be followed by a delimiter: "C|/x" and "C:"
  // qualify, "C:x" does not.
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// "." or its percent-encoded form "%2e" (either case) filling s exactly.
bool is_dot(std::string_view s) {
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}

// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot(std::string_view s) { return is_dot(s); }

// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot(std::string_view s) {
  // The length picks the possible spellings: 2 is "..", 4 is one plain and one encoded dot in
  // either order (".%2e", "%2E."), and 6 is two encoded dots.
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return (is_dot(s.substr(0, 1)) && is_dot(s.substr(1))) ||
             (is_dot(s.substr(0, 3)) && is_dot(s.substr(3)));
    case 6:
      return is_dot(s.substr(0, 3)) && is_dot(s.substr(3));
    default:
      return false;
  }
}

// The first segment of a list path, without its "/".
std::string_view first_segment(std::string_view path) {
  // For "/C:/a" this gives "C:". The result is a view into the caller's path and lives no longer
  // than that text.
  if (path.empty()) return {};
  path.remove_prefix(1);
  return path.substr(0, path.find('/'));
}

// https://url.spec.whatwg.org/#shorten-a-urls-path
void shorten_path(Record& url) {
  // A file path that is just a drive, such as "/C:", is left alone, so ".." cannot climb above the
  // drive.
  if (url.type == Scheme::kFile && url.path.size() == 3 &&
      is_normalized_windows_drive_letter(std::string_view(url.path).substr(1))) {
    return;
  }
  // Cutting at the last "/" removes one segment along with its slash: "/a/b" becomes "/a", "/a/"
  // becomes "/a" and "/" becomes "". An empty path has no slash and stays empty.
  const auto slash = url.path.rfind('/');
  if (slash != std::string::npos) url.path.resize(slash);
}

void copy_authority(Record& url, const View& base) {
  url.username = base.username;
  url.password = base.password;
  url.has_host = base.has_host;
  url.host = base.host;
  url.port = base.port;
}

// The relative and file states both carry on from the base's path and query:
// "?" starts a new query, "#" a fragment, and any other code point a path of
// the input's own without the base's query. Returns true in that last case,
// where the caller trims the base's path before the path state re-reads the
// code point.
bool continue_from_base(Record& url, const View& base, int c, State& state) {
  // Path and query are both copied first, because empty input and "#" keep them both. The branches
  // below then drop what the input replaces.
  url.path = base.path;
  url.has_query = base.has_query;
  url.query = base.query;
  if (c == '?') {
    url.has_query = true;
    url.query.clear();
    state = State::kQuery;
  } else if (c == '#') {
    url.has_fragment = true;
    state = State::kFragment;
  } else if (c != kEof) {
    url.has_query = false;
    url.query.clear();
    state = State::kPath;
    return true;
  }
  return false;
}

// Parses the port digits; nullopt when the value does not fit 16 bits.
std::optional<std::uint16_t> port_value(std::string_view digits) {
  std::uint32_t value = 0;
  for (char c : digits) {
    // The check after each digit keeps value at 65535 or less before the next multiplication, so
    // it peaks at 655359 and cannot wrap however long the input is. Leading zeros are harmless:
    // "00080" gives 80. Callers pass digits only, and empty text would give 0.
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

// Resets every field. A full parse appends to the user name, password, path, query and fragment,
// so text left from an earlier URL would end up in the new one.
void Record::clear() {
  scheme.clear();
  type = Scheme::kNotSpecial;
  username.clear();
  password.clear();
  has_host = false;
  host.clear();
  port.reset();
  opaque_path = false;
  path.clear();
  has_query = false;
  query.clear();
  has_fragment = false;
  fragment.clear();
}

// Compares exact lower-case text, so "HTTP" would count as not special. The scheme state lowers
// each letter before it calls this. Switching on the length first leaves at most two comparisons.
Scheme scheme_type(std::string_view s) {
  switch (s.size()) {
    case 2:
      if (s == "ws") return Scheme::kWs;
      break;
    case 3:
      if (s == "wss") return Scheme::kWss;
      if (s == "ftp") return Scheme::kFtp;
      break;
    case 4:
      if (s == "http") return Scheme::kHttp;
      if (s == "file") return Scheme::kFile;
      break;
    case 5:
      if (s == "https") return Scheme::kHttps;
      break;
    default:
      break;
  }
  return Scheme::kNotSpecial;
}

// File and non-special schemes have no default, so an explicit port on a non-special URL is never
// dropped as redundant.
std::optional<std::uint16_t> default_port(Scheme scheme) {
  switch (scheme) {
    case Scheme::kHttp:
    case Scheme::kWs:
      return 80;
    case Scheme::kHttps:
    case Scheme::kWss:
      return 443;
    case Scheme::kFtp:
      return 21;
    default:
      return std::nullopt;
  }
}

// Without an override the record should start out cleared. With one, parsing starts in that state
// on the existing record; the path and query states append, so the old component must be emptied
// beforehand. Base may be null, in which case relative input fails. An error can leave the record
// partly written, since fields are filled as the states go.
const char* basic_parse(std::string_view raw, const View* base, Record& url, State state_override) {
  const bool override = state_override != State::kNone;
  std::string_view input = raw;
  // Only a full parse trims its ends; a setter's value keeps its outer spaces. Tabs and newlines
  // are removed below in both cases.
  if (!override) {
    while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
  }
  // Tabs and newlines are rare, so the input is copied only when it has one.
  thread_local std::string cleaned;
  for (char c : input) {
    if (is_tab_or_newline(c)) {
      cleaned.clear();
      for (char d : input) {
        if (!is_tab_or_newline(d)) cleaned.push_back(d);
      }
      // The view now points into the thread-local string, which the next call on this thread may
      // overwrite. The break is needed because the outer loop's iterators still belong to the old
      // view.
      input = cleaned;
      break;
    }
  }

  State state = override ? state_override : State::kSchemeStart;
  // One buffer per thread is reused for scheme, authority, host, port and path segment in turn, so
  // each state must empty it before handing over, unless the next state is meant to carry on with
  // its content. A nested call on the same thread would overwrite it.
  thread_local std::string buffer;
  buffer.clear();
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;

  // The size is signed because the index can be -1 after a step back from the first byte.
  const auto n = static_cast<std::ptrdiff_t>(input.size());
  // Looks at the byte after p, not at p itself, and is false at the end of the input.
  const auto remaining_starts_with = [&](std::ptrdiff_t p, char c) {
    return p + 1 < n && input[p + 1] == c;
  };

  // The increment runs after every round, so "--p" in a state means reading the same byte again,
  // "++p" means skipping one more, and p = -1 means starting over.
  for (std::ptrdiff_t p = 0;; ++p) {
    // Going through unsigned char keeps byte 0xFF at 255; as a signed char it would equal kEof and
    // look like the end of the input.
    const int c = p < n ? static_cast<unsigned char>(input[p]) : kEof;
    switch (state) {
      // https://url.spec.whatwg.org/#scheme-start-state
      case State::kSchemeStart:
        if (is_ascii_alpha(c)) {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
          state = State::kScheme;
        } else if (!override) {
          state = State::kNoScheme;
          --p;
        } else {
          return "invalid scheme";
        }
        break;

      // https://url.spec.whatwg.org/#scheme-state
      case State::kScheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
        } else if (c == ':') {
          const Scheme type = scheme_type(buffer);
          if (override) {
            // These checks come before any write, so a refused scheme change leaves the record as
            // it was. A URL cannot move between special and non-special, cannot become a file URL
            // while it has credentials or a port, and cannot leave file while its host is empty.
            if (url.special() != (type != Scheme::kNotSpecial)) return kUnchanged;
            if ((url.includes_credentials() || url.port) && type == Scheme::kFile) {
              return kUnchanged;
            }
            if (url.type == Scheme::kFile && url.has_host && url.host.empty()) return kUnchanged;
          }
          url.scheme = buffer;
          url.type = type;
          if (override) {
            // A port that was worth keeping can become the default of the new scheme: port 443 on
            // an http URL is dropped when the scheme changes to https.
            if (url.port && url.port == default_port(type)) url.port.reset();
            return nullptr;
          }
          buffer.clear();
          if (type == Scheme::kFile) {
            // From here on url.special() speaks of the new scheme, since the type was stored
            // above. A special scheme equal to the base's may still be relative: "http:a" against
            // an http base resolves like "a".
            state = State::kFile;
          } else if (url.special() && base && base->type == type) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (url.special()) {
            state = State::kSpecialAuthoritySlashes;
          } else if (remaining_starts_with(p, '/')) {
            state = State::kPathOrAuthority;
            ++p;
          } else {
            url.opaque_path = true;
            url.path.clear();
            state = State::kOpaquePath;
          }
        } else if (!override) {
          buffer.clear();
          state = State::kNoScheme;
          // What looked like a scheme was not one, as in "foo/bar", so the whole input is read
          // again from its first byte.
          p = -1;
        } else {
          return "invalid scheme";
        }
        break;

      // https://url.spec.whatwg.org/#no-scheme-state
      case State::kNoScheme:
        if (!base) return "relative URL without a base";
        // An opaque path has no segments to resolve against, so only a fragment can be applied to
        // it; everything else comes from the base.
        if (base->opaque_path && c != '#') return "relative URL with an opaque-path base";
        if (base->opaque_path) {
          url.scheme = base->scheme;
          url.type = base->type;
          url.opaque_path = true;
          url.path = base->path;
          url.has_query = base->has_query;
          url.query = base->query;
          url.has_fragment = true;
          url.fragment.clear();
          state = State::kFragment;
        } else {
          state = base->type == Scheme::kFile ? State::kFile : State::kRelative;
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#special-relative-or-authority-state
      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && remaining_starts_with(p, '/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#path-or-authority-state
      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#relative-state
      case State::kRelative:
        // This state and the slash state after it use the base without a null check. The
        // transitions into them have already tested it. The type has to be copied before the test
        // below, which treats a backslash as a slash for special schemes only.
        url.scheme = base->scheme;
        url.type = base->type;
        if (c == '/' || (url.special() && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          copy_authority(url, *base);
          if (continue_from_base(url, *base, c, state)) {
            // Drops the base's last segment before the input's own path is added: "c" against
            // "/a/b" shortens to "/a" and ends as "/a/c".
            shorten_path(url);
            --p;
          }
        }
        break;

      // https://url.spec.whatwg.org/#relative-slash-state
      case State::kRelativeSlash:
        if (url.special() && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          // A single slash keeps the base's authority but not its path, which stays empty here and
          // is built from the input alone.
          copy_authority(url, *base);
          state = State::kPath;
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#special-authority-slashes-state
      case State::kSpecialAuthoritySlashes:
        state = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining_starts_with(p, '/')) {
          ++p;
        } else {
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#authority-state
      case State::kAuthority:
        if (c == '@') {
          std::string* target = password_token_seen ? &url.password : &url.username;
          // An earlier "@" turns out to be part of the credentials, so it is added in encoded
          // form: "a@b@h" gives the user name "a%40b" and the host "h".
          if (at_sign_seen) target->append("%40");
          at_sign_seen = true;
          for (char b : buffer) {
            // Only the first colon separates user name from password. Later ones go through
            // kUserinfoSet and become "%3A". The flag outlives this loop, so text after a further
            // "@" still goes to the password.
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              target = &url.password;
              continue;
            }
            append_encoded(*target, static_cast<unsigned char>(b), kUserinfoSet);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return "missing host";
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      // https://url.spec.whatwg.org/#host-state
      // https://url.spec.whatwg.org/#hostname-state
      case State::kHost:
      case State::kHostname:
        // File URLs take no port and allow an empty host, so a host setter on one is sent to the
        // file host state, with its first byte read again.
        if (override && url.type == Scheme::kFile) {
          --p;
          state = State::kFileHost;
        } else if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return "missing host";
          if (state_override == State::kHostname) return kUnchanged;
          if (const char* error = parse_host(buffer, !url.special(), url.host)) return error;
          url.has_host = true;
          buffer.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          // The delimiter is left for the path start state, which needs to tell "/" from "?" and
          // "#".
          --p;
          if (url.special() && buffer.empty()) return "missing host";
          // Emptying the host of a non-special URL is refused while a user name, password or port
          // still depends on it.
          if (override && buffer.empty() && (url.includes_credentials() || url.port)) {
            return kUnchanged;
          }
          if (const char* error = parse_host(buffer, !url.special(), url.host)) return error;
          url.has_host = true;
          buffer.clear();
          state = State::kPathStart;
          if (override) return nullptr;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
        }
        break;

      // https://url.spec.whatwg.org/#port-state
      case State::kPort:
        if (is_ascii_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\') ||
                   override) {
          if (!buffer.empty()) {
            const auto port = port_value(buffer);
            if (!port) return "invalid port";
            url.port = port == default_port(url.type) ? std::nullopt : port;
            buffer.clear();
            if (override) return nullptr;
          }
          if (override) return "invalid port";
          state = State::kPathStart;
          --p;
        } else {
          return "invalid port";
        }
        break;

      // https://url.spec.whatwg.org/#file-state
      case State::kFile:
        url.scheme = "file";
        url.type = Scheme::kFile;
        // A file URL has a host even when none is written: it is the empty string unless the base
        // or a later state supplies another.
        url.has_host = true;
        url.host.clear();
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base && base->type == Scheme::kFile) {
          url.has_host = base->has_host;
          url.host = base->host;
          if (continue_from_base(url, *base, c, state)) {
            // Input with its own drive replaces the base path entirely. With the base path
            // "/D:/a", "C|/x" must give "/C:/x"; shortening would leave "/D:" in front.
            if (!starts_with_windows_drive_letter(input.substr(p))) {
              shorten_path(url);
            } else {
              url.path.clear();
            }
            --p;
          }
        } else {
          state = State::kPath;
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#file-slash-state
      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base && base->type == Scheme::kFile) {
            url.has_host = base->has_host;
            url.host = base->host;
            const auto drive = first_segment(base->path);
            if (!starts_with_windows_drive_letter(input.substr(p)) &&
                is_normalized_windows_drive_letter(drive)) {
              url.path.push_back('/');
              url.path.append(drive);
            }
          }
          state = State::kPath;
          --p;
        }
        break;

      // https://url.spec.whatwg.org/#file-host-state
      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (!override && is_windows_drive_letter(buffer)) {
            // The buffer is the first path segment; the path state goes on
            // with it.
            state = State::kPath;
          } else if (buffer.empty()) {
            url.has_host = true;
            url.host.clear();
            if (override) return nullptr;
            state = State::kPathStart;
          } else {
            if (const char* error = parse_host(buffer, !url.special(), url.host)) return error;
            if (url.host == "localhost") url.host.clear();
            url.has_host = true;
            if (override) return nullptr;
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      // https://url.spec.whatwg.org/#path-start-state
      case State::kPathStart:
        if (url.special()) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (!override && c == '?') {
          url.has_query = true;
          url.query.clear();
          state = State::kQuery;
        } else if (!override && c == '#') {
          url.has_fragment = true;
          url.fragment.clear();
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        } else if (override && !url.has_host) {
          url.path.push_back('/');
        }
        break;

      // https://url.spec.whatwg.org/#path-state
      case State::kPath: {
        const bool slash = c == '/' || (url.special() && c == '\\');
        if (c == kEof || slash || (!override && (c == '?' || c == '#'))) {
          if (is_double_dot(buffer)) {
            shorten_path(url);
            // A dot segment at the very end still leaves a trailing slash: "/a/b/.." becomes
            // "/a/". When a slash follows, the next segment brings its own.
            if (!slash) url.path.push_back('/');
          } else if (is_single_dot(buffer)) {
            if (!slash) url.path.push_back('/');
          } else {
            // Only the first segment of a file path can be a drive, hence the test for an empty
            // path. The "|" is still recognisable because kPathSet leaves it unencoded.
            if (url.type == Scheme::kFile && url.path.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            url.path.push_back('/');
            url.path.append(buffer);
          }
          buffer.clear();
          if (c == '?') {
            url.has_query = true;
            url.query.clear();
            state = State::kQuery;
          } else if (c == '#') {
            url.has_fragment = true;
            url.fragment.clear();
            state = State::kFragment;
          }
        } else {
          // The segment runs to the next delimiter: encode it in one go.
          auto end = static_cast<std::size_t>(p) + 1;
          while (end < input.size() && !is_path_delimiter(input[end], url.special(), override)) {
            ++end;
          }
          // The buffer holds encoded text, yet the dot checks still work on it: "%" is not in
          // kPathSet, so "%2e" in the input arrives unchanged.
          append_encoded(buffer, input.substr(p, end - p), kPathSet);
          // Stops one short of the delimiter, so the loop's increment lands on it and the branch
          // above closes the segment.
          p = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;
      }

      // https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
      case State::kOpaquePath:
        if (c == '?') {
          url.has_query = true;
          url.query.clear();
          state = State::kQuery;
        } else if (c == '#') {
          url.has_fragment = true;
          url.fragment.clear();
          state = State::kFragment;
        } else if (c == ' ') {
          // A space just before the query or fragment is encoded, so that
          // removing them later cannot leave a trailing space in the path.
          if (remaining_starts_with(p, '?') || remaining_starts_with(p, '#')) {
            url.path.append("%20");
          } else {
            url.path.push_back(' ');
          }
        } else if (c != kEof) {
          // Opaque paths encode only control bytes and those above 0x7E, so characters such as
          // quotes and angle brackets stay as written.
          append_encoded(url.path, static_cast<unsigned char>(c), kC0ControlSet);
        }
        break;

      // https://url.spec.whatwg.org/#query-state
      case State::kQuery:
        // Under an override "#" is part of the query and comes out as "%23", as both query sets
        // contain it.
        if ((!override && c == '#') || c == kEof) {
          if (c == '#') {
            url.has_fragment = true;
            url.fragment.clear();
            state = State::kFragment;
          }
        } else {
          // Everything up to the fragment is query: encode it in one go and
          // let the next round see the "#" or the end.
          auto end = override ? input.size() : input.find('#', static_cast<std::size_t>(p));
          if (end == std::string_view::npos) end = input.size();
          // The sets differ only in the apostrophe, which becomes "%27" for special schemes and
          // stays as it is for others.
          append_encoded(url.query, input.substr(p, end - p),
                         url.special() ? kSpecialQuerySet : kQuerySet);
          p = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      // https://url.spec.whatwg.org/#fragment-state
      case State::kFragment:
        if (c != kEof) {
          // The rest of the input is all fragment: encode it in one go.
          append_encoded(url.fragment, input.substr(p), kFragmentSet);
          // Moving to the end makes the check below leave the loop at once. A further "#" stays in
          // the fragment unencoded, since kFragmentSet does not contain it.
          p = n;
        }
        break;

      case State::kNone:
        return "invalid parser state";
    }
    // The end of the input is itself a round with kEof, so pending buffers get flushed. A state
    // that steps back there leaves p at n - 1, which keeps the loop going until a later state
    // accepts the end.
    if (p >= n) break;
  }
  return nullptr;
}

}  // namespace url::detail
