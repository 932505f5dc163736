// The URL record's serialisation, getters, setters and origin.
#include <charconv>
#include <string>
#include <string_view>

#include "internal.hpp"
#include "url/url.hpp"

namespace url {

using detail::Access;
using detail::Record;
using detail::Scheme;
using detail::State;

namespace detail {

// https://url.spec.whatwg.org/#concept-url-serializer
Url Access::from_record(const Record& r) {
  Url url;
  std::string& href = url.href_;
  // A 16-bit port has at most five digits, so to_chars cannot run out of room and its error code
  // needs no check.
  char port_text[8];
  std::size_t port_length = 0;
  if (r.port) {
    port_length = static_cast<std::size_t>(
        std::to_chars(port_text, port_text + sizeof port_text, *r.port).ptr - port_text);
  }
  // A path that starts with an empty segment would read as an authority
  // without a host, so "/." goes in front of it.
  const bool dot_prefix =
      !r.has_host && !r.opaque_path && r.path.size() > 1 && r.path[0] == '/' && r.path[1] == '/';
  // An upper bound that counts each separator whether or not it is used: "://", the ':' and '@' of
  // the credentials, the port's ':', "/.", '?' and '#'. The appends below therefore do not
  // reallocate.
  href.reserve(r.scheme.size() + 3 + r.username.size() + r.password.size() + 2 + r.host.size() +
               port_length + 1 + 2 + r.path.size() + r.query.size() + 1 + r.fragment.size() + 1);
  const auto here = [&] { return static_cast<std::uint32_t>(href.size()); };
  href.append(r.scheme);
  url.scheme_end_ = here();
  href.push_back(':');
  if (r.has_host) {
    href.append("//");
    url.username_begin_ = here();
    if (r.includes_credentials()) {
      href.append(r.username);
      url.username_end_ = here();
      if (!r.password.empty()) {
        href.push_back(':');
        url.password_begin_ = here();
        href.append(r.password);
      } else {
        // Without a password no ':' is written, and the password range is empty at the end of the
        // username.
        url.password_begin_ = here();
      }
      url.password_end_ = here();
      href.push_back('@');
    } else {
      url.username_end_ = url.password_begin_ = url.password_end_ = here();
    }
    url.host_begin_ = here();
    href.append(r.host);
    // The port range starts out empty at the end of the host, so without a port host() and
    // hostname() return the same text.
    url.host_end_ = url.port_begin_ = url.port_end_ = here();
    if (r.port) {
      href.push_back(':');
      // Taken after the colon, so port() yields just the digits, while host(), which runs from
      // host_begin_ to port_end_, includes the colon.
      url.port_begin_ = here();
      href.append(port_text, port_length);
      url.port_end_ = here();
    }
  } else {
    // Without a host these ranges collapse to the point after the scheme's colon, so their getters
    // return empty text.
    url.username_begin_ = url.username_end_ = url.password_begin_ = url.password_end_ =
        url.host_begin_ = url.host_end_ = url.port_begin_ = url.port_end_ = here();
  }
  // Written before path_begin_ is taken, so pathname() leaves the prefix out and a trip through
  // to_record does not pile it up. Scheme "web" with path "//x" becomes "web:/.//x" with
  // path_begin_ 6.
  if (dot_prefix) href.append("/.");
  url.path_begin_ = here();
  href.append(r.path);
  url.path_end_ = here();
  if (r.has_query) {
    // Taken before the '?' is pushed, so search() can return the mark with the query; query()
    // steps over it with + 1. The fragment offset works the same way.
    url.query_begin_ = here();
    href.push_back('?');
    href.append(r.query);
  }
  if (r.has_fragment) {
    url.fragment_begin_ = here();
    href.push_back('#');
    href.append(r.fragment);
  }
  url.port_ = r.port;
  url.scheme_type_ = static_cast<std::uint8_t>(r.type);
  url.has_host_ = r.has_host;
  url.opaque_path_ = r.opaque_path;
  return url;
}

View Access::view(const Url& url) {
  View v;
  v.scheme = url.scheme();
  v.type = static_cast<Scheme>(url.scheme_type_);
  v.username = url.username();
  v.password = url.password();
  v.has_host = url.has_host_;
  v.host = url.hostname();
  v.port = url.port_;
  v.opaque_path = url.opaque_path_;
  v.path = url.pathname();
  // Presence comes from the offset, not from the text: "a:b?" has an empty query but must keep its
  // '?' when it is serialised again.
  v.has_query = url.query_begin_ != Url::kNone;
  if (v.has_query) v.query = *url.query();
  v.has_fragment = url.fragment_begin_ != Url::kNone;
  if (v.has_fragment) v.fragment = *url.fragment();
  return v;
}

// The inverse of from_record. The setters unpack the URL with it, alter one component and
// serialise the whole again, because a change of length shifts the offsets that follow.
void Access::to_record(const Url& url, Record& r) {
  const View v = view(url);
  r.scheme = v.scheme;
  r.type = v.type;
  r.username = v.username;
  r.password = v.password;
  r.has_host = v.has_host;
  r.host = v.host;
  r.port = v.port;
  r.opaque_path = v.opaque_path;
  r.path = v.path;
  r.has_query = v.has_query;
  r.query = v.query;
  r.has_fragment = v.has_fragment;
  r.fragment = v.fragment;
}

}  // namespace detail

namespace {

// The offsets are 32 bits wide, so a URL whose href would not fit is refused.
bool too_long(const Record& r) {
  // Sums the component texts alone. The port and the separators that from_record adds come to at
  // most 13 more bytes, for which kMaxLength has to leave room.
  const std::size_t length = r.scheme.size() + r.username.size() + r.password.size() +
                             r.host.size() + r.path.size() + r.query.size() + r.fragment.size();
  return length > Url::kMaxLength;
}

// Stores the record in the URL unless it is too long; says whether it did.
bool store(Url& url, const Record& record) {
  // Checked before the assignment, so a refused record leaves the URL as it was.
  if (too_long(record)) return false;
  url = Access::from_record(record);
  return true;
}

// Runs the basic URL parser with a state override on a copy of the URL's
// record and keeps what it produced. The standard changes the URL in place
// and leaves earlier changes standing when a later step fails, so the record
// is kept whatever the result.
bool override_parse(Url& url, std::string_view input, State state, Record& record) {
  // store() must stay on the left of &&, or a parse error would skip it and lose the changes made
  // before the error. A false result can thus mean a parse error or a record that was too long.
  const char* error = detail::basic_parse(input, nullptr, record, state);
  return store(url, record) && error == nullptr;
}

}  // namespace

Origin Origin::opaque() { return Origin(); }

Origin Origin::tuple(std::string scheme, std::string host, std::optional<std::uint16_t> port) {
  Origin origin;
  // A default-constructed Origin is the opaque one, as opaque() shows, so the flag has to be
  // cleared here.
  origin.opaque_ = false;
  origin.scheme_ = std::move(scheme);
  origin.host_ = std::move(host);
  origin.port_ = port;
  return origin;
}

std::string Origin::serialize() const {
  if (opaque_) return "null";
  // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on
  // the chained operator+ form.
  std::string out = scheme_;
  out.append("://").append(host_);
  if (port_) out.append(":").append(std::to_string(*port_));
  return out;
}

// An opaque origin equals nothing, not even itself, so a == a is false for it.
bool operator==(const Origin& a, const Origin& b) {
  return !a.opaque_ && !b.opaque_ && a.scheme_ == b.scheme_ && a.host_ == b.host_ &&
         a.port_ == b.port_;
}

std::expected<Url, std::string> Url::parse(std::string_view input, const Url* base) {
  // The record is reused by each thread, so that parsing allocates only the
  // href it returns.
  thread_local Record record;
  // Drops what the previous call on this thread left behind, including the remains of a failed
  // parse.
  record.clear();
  detail::View base_view;
  if (base) base_view = Access::view(*base);
  if (const char* error =
          detail::basic_parse(input, base ? &base_view : nullptr, record, State::kNone)) {
    return std::unexpected(std::string(error));
  }
  if (too_long(record)) return std::unexpected(std::string("URL too long"));
  return Access::from_record(record);
}

std::expected<Url, std::string> Url::parse(std::string_view input, std::string_view base) {
  // The base has to parse on its own. It ends up in a Url with its own href, so the second call
  // may clear the shared record.
  auto base_url = parse(base);
  if (!base_url) return std::unexpected("invalid base URL: " + base_url.error());
  return parse(input, &*base_url);
}

// The end of the query is not stored: it is the '#' if there is a fragment and the end of href
// otherwise.
std::uint32_t Url::query_end() const {
  return fragment_begin_ != kNone ? fragment_begin_ : static_cast<std::uint32_t>(href_.size());
}

std::string_view Url::protocol() const { return slice(0, scheme_end_ + 1); }
std::string_view Url::scheme() const { return slice(0, scheme_end_); }
std::string_view Url::username() const { return slice(username_begin_, username_end_); }
std::string_view Url::password() const { return slice(password_begin_, password_end_); }
std::string_view Url::host() const { return slice(host_begin_, port_end_); }
std::string_view Url::hostname() const { return slice(host_begin_, host_end_); }
std::string_view Url::port() const { return slice(port_begin_, port_end_); }
std::string_view Url::pathname() const { return slice(path_begin_, path_end_); }

std::string_view Url::search() const {
  // A lone '?' gives the same empty result as no query. For "a:b?" the offsets are 3 and 4, a
  // difference of 1. query() tells the two cases apart.
  if (query_begin_ == kNone || query_end() - query_begin_ == 1) return {};
  return slice(query_begin_, query_end());
}

std::string_view Url::hash() const {
  if (fragment_begin_ == kNone || href_.size() - fragment_begin_ == 1) return {};
  return slice(fragment_begin_, static_cast<std::uint32_t>(href_.size()));
}

bool Url::has_host() const { return has_host_; }
std::optional<std::uint16_t> Url::port_number() const { return port_; }

std::optional<std::string_view> Url::query() const {
  // No query gives nullopt, while a bare '?' gives an empty string.
  if (query_begin_ == kNone) return std::nullopt;
  return slice(query_begin_ + 1, query_end());
}

std::optional<std::string_view> Url::fragment() const {
  if (fragment_begin_ == kNone) return std::nullopt;
  return slice(fragment_begin_ + 1, static_cast<std::uint32_t>(href_.size()));
}

bool Url::has_opaque_path() const { return opaque_path_; }
bool Url::is_special() const {
  return scheme_type_ != static_cast<std::uint8_t>(Scheme::kNotSpecial);
}

// https://url.spec.whatwg.org/#concept-url-origin
Origin Url::origin() const {
  switch (static_cast<Scheme>(scheme_type_)) {
    case Scheme::kHttp:
    case Scheme::kHttps:
    case Scheme::kWs:
    case Scheme::kWss:
    case Scheme::kFtp:
      return Origin::tuple(std::string(scheme()), std::string(hostname()), port_);
    case Scheme::kFile:
      // The standard leaves file origins to the implementation; like
      // browsers, we make them opaque.
      return Origin::opaque();
    case Scheme::kNotSpecial:
      break;
  }
  if (scheme() == "blob") {
    const auto inner = parse(pathname());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
  }
  return Origin::opaque();
}

// https://url.spec.whatwg.org/#dom-url-href
bool Url::set_href(std::string_view value) {
  // Parsed without a base, so a relative reference is refused, and on failure the current URL
  // stays unchanged.
  auto parsed = parse(value);
  if (!parsed) return false;
  *this = std::move(*parsed);
  return true;
}

// https://url.spec.whatwg.org/#dom-url-protocol
bool Url::set_protocol(std::string_view value) {
  Record record;
  Access::to_record(*this, record);
  std::string input(value);
  // The parser ends a scheme at a colon, so "https" needs one added. In "https:" the first colon
  // already ends it.
  input.push_back(':');
  return override_parse(*this, input, State::kSchemeStart, record);
}

// https://url.spec.whatwg.org/#cannot-have-a-username-password-port
static bool cannot_have_credentials_or_port(const Url& url) {
  return !url.has_host() || url.hostname().empty() || url.scheme() == "file";
}

// https://url.spec.whatwg.org/#dom-url-username
bool Url::set_username(std::string_view value) {
  if (cannot_have_credentials_or_port(*this)) return false;
  Record record;
  Access::to_record(*this, record);
  // append_encoded adds to the end of its target, so the old name must go first. An empty value
  // thereby removes the username.
  record.username.clear();
  detail::append_encoded(record.username, value, detail::kUserinfoSet);
  return store(*this, record);
}

// https://url.spec.whatwg.org/#dom-url-password
bool Url::set_password(std::string_view value) {
  if (cannot_have_credentials_or_port(*this)) return false;
  Record record;
  Access::to_record(*this, record);
  record.password.clear();
  detail::append_encoded(record.password, value, detail::kUserinfoSet);
  return store(*this, record);
}

// https://url.spec.whatwg.org/#dom-url-host
bool Url::set_host(std::string_view value) {
  if (opaque_path_) return false;
  Record record;
  // The old host stays in the record on purpose: override_parse stores the record even after an
  // error, so clearing it here would lose the host on rejected input.
  Access::to_record(*this, record);
  return override_parse(*this, value, State::kHost, record);
}

// https://url.spec.whatwg.org/#dom-url-hostname
bool Url::set_hostname(std::string_view value) {
  if (opaque_path_) return false;
  Record record;
  Access::to_record(*this, record);
  // Unlike kHost, which also accepts a port as in "h:81", this state does not change the port.
  return override_parse(*this, value, State::kHostname, record);
}

// https://url.spec.whatwg.org/#dom-url-port
bool Url::set_port(std::string_view value) {
  if (cannot_have_credentials_or_port(*this)) return false;
  Record record;
  Access::to_record(*this, record);
  // An empty value means "no port" and is settled here, without the parser.
  if (value.empty()) {
    record.port.reset();
    return store(*this, record);
  }
  return override_parse(*this, value, State::kPort, record);
}

// https://url.spec.whatwg.org/#dom-url-pathname
bool Url::set_pathname(std::string_view value) {
  if (opaque_path_) return false;
  Record record;
  Access::to_record(*this, record);
  // The path states append to the record's path, so the old one has to be removed first.
  record.path.clear();
  return override_parse(*this, value, State::kPathStart, record);
}

// https://url.spec.whatwg.org/#dom-url-search
void Url::set_search(std::string_view value) {
  Record record;
  Access::to_record(*this, record);
  record.query.clear();
  // An empty value removes the query along with its '?', whereas "?" goes on below and leaves an
  // empty query whose mark stays in href.
  if (value.empty()) {
    record.has_query = false;
    store(*this, record);
    return;
  }
  if (value.front() == '?') value.remove_prefix(1);
  // Set by hand because parsing starts inside the query, past the '?' that would otherwise
  // announce it.
  record.has_query = true;
  override_parse(*this, value, State::kQuery, record);
}

// https://url.spec.whatwg.org/#dom-url-hash
void Url::set_hash(std::string_view value) {
  Record record;
  Access::to_record(*this, record);
  record.fragment.clear();
  if (value.empty()) {
    record.has_fragment = false;
    store(*this, record);
    return;
  }
  if (value.front() == '#') value.remove_prefix(1);
  record.has_fragment = true;
  // The result is dropped since the setter returns nothing; a fragment that makes the URL too long
  // leaves it unchanged without a report.
  override_parse(*this, value, State::kFragment, record);
}

std::expected<std::string, std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  std::string out;
  // A null pointer means success; on an error the text gathered in out is discarded.
  if (const char* error = detail::domain_to_ascii(domain, be_strict, out)) {
    return std::unexpected(std::string(error));
  }
  return out;
}

}  // namespace url
