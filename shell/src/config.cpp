#include "config.hpp"

#include <cstdio>
#include <cstdlib>

#include "ostrel/build_config.hpp"

namespace ostrel {

std::string_view product_origin_text() { return OSTREL_PRODUCT_ORIGIN_TEXT; }

namespace {

url::Url parsed_origin(std::string_view text) {
  auto parsed = url::Url::parse(text);
  if (!parsed) verified_fact_failed("shell origin is a valid URL");
  return *std::move(parsed);
}

}  // namespace

const url::Url& product_origin() {
  static const url::Url origin = parsed_origin(product_origin_text());
  return origin;
}

std::string_view tms_origin_text() { return OSTREL_TMS_ORIGIN_TEXT; }

const url::Url& tms_origin() {
  static const url::Url origin = parsed_origin(tms_origin_text());
  return origin;
}

void verified_fact_failed(std::string_view fact) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(fact.size()), fact.data());
  std::abort();
}

}  // namespace ostrel
