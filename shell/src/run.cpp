// The program's run: the assembly for the compiled-in environment, built from
// the generated manifest. Kept in a file of its own: unit tests build the
// application through assemble() with an environment and a manifest of their
// own, and so never pull in the generated one, which only this entry reads.

#include <cstdio>
#include <cstdlib>

#include "assembly.hpp"
#include "config.hpp"

namespace ostrel {

void run() {
  auto status = assemble(compiled_environment()).run(app_manifest());
  if (!status) {
    std::fprintf(stderr, "Ostrel shell failed to start: %s\n", status.error().c_str());
    std::exit(EXIT_FAILURE);
  }
  std::exit(*status);
}

}  // namespace ostrel
