// The one limit on system notifications asked for by pages: at most five in
// any sixty seconds, shared by every window and every call.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace ostrel {

class NotifyLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr Clock::duration kWindow = std::chrono::seconds(60);
  static constexpr std::size_t kPerWindow = 5;

  // The clock is the monotonic one; tests hand in their own.
  explicit NotifyLimiter(std::function<Clock::time_point()> clock = Clock::now)
      : clock_(std::move(clock)) {}

  // Reads the clock. Called before admit, outside the lock.
  Clock::time_point now() const { return clock_(); }

  // Answers whether a notification at `now` may be shown, and if so takes
  // its slot at once: a sliding window in which admissions older than
  // kWindow no longer count. A refused call changes nothing, so refusals
  // never extend the wait.
  bool admit(Clock::time_point now);

 private:
  const std::function<Clock::time_point()> clock_;
  std::mutex mutex_;
  // Times of the admissions still inside the window, oldest first.
  std::deque<Clock::time_point> admitted_;
};

}  // namespace ostrel
