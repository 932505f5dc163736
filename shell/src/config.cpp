/*
 * Writes the failed fact to stderr, then aborts without unwinding the stack.
 */
#include "config.hpp"

#include <cstdio>
#include <cstdlib>

namespace ostrel {

void verified_fact_failed(std::string_view fact) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(fact.size()), fact.data());
  std::abort();
}

}  // namespace ostrel
