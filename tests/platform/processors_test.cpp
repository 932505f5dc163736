// The processor count decides whether a window's web processes start side
// by side; it must follow what the process is allowed, not the machine.

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "processors.hpp"

namespace {

using platform::detail::usable_processors;

TEST(UsableProcessors, FollowsTheAffinityNotTheMachine) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
  EXPECT_EQ(usable_processors(), CPU_COUNT(&allowed));
  // A thread of its own is narrowed, so the test's other threads keep theirs.
  int seen = 0;
  std::thread narrowed([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    if (sched_setaffinity(0, sizeof(one), &one) == 0) seen = usable_processors();
  });
  narrowed.join();
  EXPECT_EQ(seen, 1);
}

}  // namespace
