// Kept apart from the rest of the module: it is the only piece that needs the
// generated manifest, which unit tests of the module do without.

#include <cstdio>
#include <cstdlib>

#include "config.hpp"
#include "lib.hpp"

namespace ostrel {

void run() {
  auto status = assemble().run(app_manifest());
  if (!status) {
    std::fprintf(stderr, "Ostrel shell failed to start: %s\n", status.error().c_str());
    std::exit(EXIT_FAILURE);
  }
  std::exit(*status);
}

}  // namespace ostrel
