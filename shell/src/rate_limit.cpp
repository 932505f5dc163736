/*
 * Admits calls against a sliding window of earlier admission times.
 */
#include "rate_limit.hpp"

#include <algorithm>

namespace ostrel {

bool RateLimit::admit(Clock::time_point now) {
  std::scoped_lock lock(mutex_);
  // Keeps the deque in ascending order: a reading of 9 s after an admission at 10 s counts as 10
  // s.
  if (!admitted_.empty()) now = std::max(now, admitted_.back());
  while (!admitted_.empty() && now - admitted_.front() >= window_) admitted_.pop_front();
  if (admitted_.size() >= per_window_) return false;
  admitted_.push_back(now);
  return true;
}

}  // namespace ostrel
