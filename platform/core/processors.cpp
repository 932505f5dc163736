/*
 * Turns the scheduler's affinity mask into a processor count.
 */
#include "processors.hpp"

#include <sched.h>

namespace platform::detail {

int usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The call fails where the kernel's mask is larger than cpu_set_t; one processor is then
  // assumed.
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

bool starts_processes_side_by_side(int processors) {
  constexpr int kProcessesStarting = 4;
  return processors >= kProcessesStarting;
}

}  // namespace platform::detail
