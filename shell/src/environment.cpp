/*
 * Turns two origin texts into one Environment. Both go through the same parser, which aborts the
 * process on failure, so a caller never receives a partly built value.
 */
#include "environment.hpp"

#include "config.hpp"
#include "ostrel/build_config.hpp"

namespace ostrel {
namespace {

url::Url parsed_origin(std::string_view text) {
  auto parsed = url::Url::parse(text);
  if (!parsed) verified_fact_failed("shell origin is a valid URL");
  return *std::move(parsed);
}

}  // namespace

Environment environment_for(std::string_view product_origin, std::string_view tms_origin) {
  // `now` is not named here, so its default member initialiser supplies the steady clock.
  return {.product_origin = parsed_origin(product_origin), .tms_origin = parsed_origin(tms_origin)};
}

Environment compiled_environment() {
  return environment_for(OSTREL_PRODUCT_ORIGIN_TEXT, OSTREL_TMS_ORIGIN_TEXT);
}

}  // namespace ostrel
