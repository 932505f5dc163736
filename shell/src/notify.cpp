/*
 * Expires, counts and records admissions under one lock, so two callers cannot both take the last
 * slot.
 */
#include "notify.hpp"

namespace ostrel {

bool NotifyLimiter::admit(Clock::time_point now) {
  std::scoped_lock lock(mutex_);
  while (!admitted_.empty() && now - admitted_.front() >= kWindow) admitted_.pop_front();
  if (admitted_.size() >= kPerWindow) return false;
  admitted_.push_back(now);
  return true;
}

}  // namespace ostrel
