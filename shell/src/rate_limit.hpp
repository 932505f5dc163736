// The one throttle on URLs handed to the system: browser opens of the
// navigation policy, mail and telephone links, and TMS link forwards all draw
// on the same gap.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

namespace ostrel {

class ExternalOpenThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr Clock::duration kMinInterval = std::chrono::seconds(2);

  // Answers whether an external open at `now` may go ahead. The caller reads
  // the monotonic clock just before the call. An admitted attempt starts a
  // new gap at once, before the open is tried, so a failed open still holds
  // the next one back; a refused attempt leaves the gap as it was.
  bool allow_open(Clock::time_point now);

 private:
  std::mutex mutex_;
  std::optional<Clock::time_point> last_open_;
};

}  // namespace ostrel
