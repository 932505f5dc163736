// The two limits on what pages can make the program do on the system: the
// external-open throttle (browser opens of the navigation policy, mail and
// telephone links and TMS link forwards draw on one gap of two seconds) and
// the notification limit (at most five in any sixty seconds, shared by every
// window and every call). Both are one sliding window; the caller reads the
// clock and hands the reading in.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>

namespace ostrel {

class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  RateLimit(std::size_t per_window, Clock::duration window)
      : per_window_(per_window), window_(window) {}

  // Answers whether something at `now` may go ahead, and if so takes its
  // slot at once, before it is tried, so a failed attempt still counts.
  // Admissions `window` old or older no longer count; a refusal changes
  // nothing, so refusals never extend the wait. Callers read the clock before
  // they take the lock, so a reading can be older than the admission that
  // beat it to the lock: that counts as no time having passed.
  bool admit(Clock::time_point now);

 private:
  const std::size_t per_window_;
  const Clock::duration window_;
  std::mutex mutex_;
  // Times of the admissions still inside the window, oldest first.
  std::deque<Clock::time_point> admitted_;
};

// One open in any two seconds: a fixed gap after each admitted open.
class ExternalOpenThrottle : public RateLimit {
 public:
  static constexpr Clock::duration kMinInterval = std::chrono::seconds(2);
  ExternalOpenThrottle() : RateLimit(1, kMinInterval) {}
};

class NotifyLimiter : public RateLimit {
 public:
  static constexpr Clock::duration kWindow = std::chrono::seconds(60);
  static constexpr std::size_t kPerWindow = 5;
  NotifyLimiter() : RateLimit(kPerWindow, kWindow) {}
};

}  // namespace ostrel
