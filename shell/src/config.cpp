#include "config.hpp"

#include <cstdio>
#include <cstdlib>

#include "ostrel/build_config.hpp"

namespace ostrel {

std::string_view product_origin_text() { return OSTREL_PRODUCT_ORIGIN_TEXT; }

const url::Url& product_origin() {
  static const url::Url origin = [] {
    auto parsed = url::Url::parse(product_origin_text());
    if (!parsed) verified_fact_failed("shell origin is a valid URL");
    return *std::move(parsed);
  }();
  return origin;
}

void verified_fact_failed(std::string_view fact) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(fact.size()), fact.data());
  std::abort();
}

}  // namespace ostrel
