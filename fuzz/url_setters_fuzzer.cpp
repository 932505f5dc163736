// Fuzzes the URL setters. The input is a URL, a line feed and a value; the
// value goes through every setter of the parsed URL (and, when the URL does
// not parse, of a few fixed ones). After each setter:
// - the URL keeps every invariant of a parsed URL, but for the one
//   exception the standard makes for setters (url_invariants.hpp);
// - a setter given the URL's own current value changes nothing.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "url_invariants.hpp"

namespace {

struct Component {
  std::string_view name;
  std::string_view (url::Url::*get)() const;
  void (*set)(url::Url&, std::string_view);
};

// search and hash are left out of the own-value check: an empty query and a
// null one both read as "", and setting "" makes the query null. For the
// same reason host and hostname are checked only on a URL with a host.
const Component kComponents[] = {
    {"protocol", &url::Url::protocol, [](url::Url& u, std::string_view v) { u.set_protocol(v); }},
    {"username", &url::Url::username, [](url::Url& u, std::string_view v) { u.set_username(v); }},
    {"password", &url::Url::password, [](url::Url& u, std::string_view v) { u.set_password(v); }},
    {"host", &url::Url::host, [](url::Url& u, std::string_view v) { u.set_host(v); }},
    {"hostname", &url::Url::hostname, [](url::Url& u, std::string_view v) { u.set_hostname(v); }},
    {"port", &url::Url::port, [](url::Url& u, std::string_view v) { u.set_port(v); }},
    {"pathname", &url::Url::pathname, [](url::Url& u, std::string_view v) { u.set_pathname(v); }},
    {"search", nullptr, [](url::Url& u, std::string_view v) { u.set_search(v); }},
    {"hash", nullptr, [](url::Url& u, std::string_view v) { u.set_hash(v); }},
    {"href", nullptr, [](url::Url& u, std::string_view v) { u.set_href(v); }},
};

const url::Url kFixed[] = {
    *url::Url::parse("https://user:pw@ostrel.com:8443/a/b/c?q=1#f"),
    *url::Url::parse("file:///C:/dir/file.txt"),
    *url::Url::parse("sc://host/p/q"),
    *url::Url::parse("sc:/p/q"),
    *url::Url::parse("data:text/plain,x"),
};

void check_setters(const url::Url& original, std::string_view value, std::string_view input) {
  for (const Component& component : kComponents) {
    url::Url changed = original;
    component.set(changed, value);
    fuzz::check_url(changed, input, fuzz::Made::BySetter);
    if (component.get == nullptr) continue;
    if (!changed.has_host() && component.name.starts_with("host")) continue;
    url::Url same = changed;
    component.set(same, (changed.*component.get)());
    if (same.href() != changed.href()) {
      fuzz::broken("setting its own value changed the URL", input,
                   std::string(component.name) + ": " + std::string(changed.href()) + " -> " +
                       std::string(same.href()));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto [first, second] = fuzz::split_line(bytes);
  const std::string_view value = second.value_or(first);
  if (const auto parsed = url::Url::parse(first)) {
    check_setters(*parsed, value, bytes);
  } else {
    for (const url::Url& fixed : kFixed) check_setters(fixed, value, bytes);
  }
  return 0;
}
