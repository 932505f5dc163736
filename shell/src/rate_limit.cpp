#include "rate_limit.hpp"

namespace ostrel {

bool ExternalOpenThrottle::allow_open(Clock::time_point now) {
  std::scoped_lock lock(mutex_);
  if (last_open_) {
    // Callers read the clock before they take the lock, so a caller can
    // arrive with a reading older than the admission that beat it to the
    // lock; that counts as no time having passed.
    const auto elapsed = now < *last_open_ ? Clock::duration::zero() : now - *last_open_;
    if (elapsed < kMinInterval) return false;
  }
  last_open_ = now;
  return true;
}

}  // namespace ostrel
