#include <chrono>

#include <gtest/gtest.h>

#include "rate_limit.hpp"

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;
using Clock = ExternalOpenThrottle::Clock;

// An arbitrary reading of the monotonic clock; only differences matter.
const Clock::time_point kStart = Clock::time_point{} + 1000h;

TEST(ExternalOpenThrottle, FixedGapAfterEachAdmittedOpen) {
  struct Attempt {
    Clock::duration at;
    bool admitted;
  };
  // Dropped attempts at 0.5 s and 1.9 s do not push the 2.0 s one out; an
  // attempt exactly two seconds after the last admitted one is admitted.
  const Attempt attempts[] = {{0ms, true},     {500ms, false}, {1900ms, false}, {2000ms, true},
                              {2500ms, false}, {4000ms, true}, {5999ms, false}, {6000ms, true}};
  ExternalOpenThrottle throttle;
  for (const auto& attempt : attempts) {
    EXPECT_EQ(throttle.admit(kStart + attempt.at), attempt.admitted)
        << std::chrono::duration_cast<std::chrono::milliseconds>(attempt.at).count() << " ms";
  }
}

TEST(ExternalOpenThrottle, EarlierReadingCountsAsNoTimePassed) {
  ExternalOpenThrottle throttle;
  ASSERT_TRUE(throttle.admit(kStart + 10s));
  EXPECT_FALSE(throttle.admit(kStart + 1s));
  EXPECT_FALSE(throttle.admit(kStart - 1h));
  // The refusals kept the last admission, not the earlier readings.
  EXPECT_FALSE(throttle.admit(kStart + 11s));
  EXPECT_TRUE(throttle.admit(kStart + 12s));
}

}  // namespace
}  // namespace ostrel::test
