// Fuzzes the readers of links from outside the page, and checks what must
// hold for every input:
// - an accepted directory link gives a product path that starts with "/" and
//   resolves on the product origin;
// - a forwarded TMS link gives a URL on the TMS origin;
// - the scheme check reads a link the same way in both readers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "environment.hpp"
#include "link_reader.hpp"

namespace {

const ostrel::Environment& environment() {
  static const ostrel::Environment compiled = ostrel::compiled_environment();
  return compiled;
}

[[noreturn]] void broken(std::string_view what, std::string_view input, std::string_view detail) {
  std::cerr << "invariant broken: " << what << "\n  input: " << input << "\n  detail: " << detail
            << "\n";
  std::abort();
}

void check_route(std::string_view input) {
  auto route = ostrel::route_for_deep_link(input);
  if (!route) return;
  if (!route->path.starts_with('/') || route->path.starts_with("//")) {
    broken("route path is not one product path", input, route->path);
  }
  auto resolved = url::Url::parse(route->path, &environment().product_origin);
  if (!resolved) broken("route path does not resolve", input, resolved.error());
  if (resolved->origin() != environment().product_origin.origin()) {
    broken("route path leaves the product origin", input, resolved->href());
  }
}

void check_tms(std::string_view input) {
  auto target = ostrel::tms_url_for_link(environment().tms_origin, input);
  if (!target) {
    // A link that is no ostrel: link is refused with the same words as the
    // directory reader gives.
    auto parsed = ostrel::parse_deep_link(input);
    if (!parsed && target.error() != parsed.error()) {
      broken("readers disagree on a link", input, target.error() + " / " + parsed.error());
    }
    return;
  }
  if (target->origin() != environment().tms_origin.origin()) {
    broken("forwarded URL leaves the TMS origin", input, target->href());
  }
  auto again = url::Url::parse(target->href());
  if (!again || again->href() != target->href()) {
    broken("forwarded URL does not parse to itself", input, target->href());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_route(text);
  check_tms(text);
  // The same text after the scheme and each host, so that most inputs reach
  // the path, query and form readers.
  for (std::string_view prefix :
       {"ostrel://fleet-compass/", "ostrel://load/", "ostrel://open?path=", "ostrel://open?"}) {
    const std::string link = std::string(prefix) + std::string(text);
    check_route(link);
    check_tms(link);
  }
  return 0;
}
