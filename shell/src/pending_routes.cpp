/*
 * Keeps at most one waiting path per window label until that window's first load starts.
 */
#include "pending_routes.hpp"

#include <utility>

namespace ostrel {

bool PendingRoutes::hold_unless_started(const std::string& label, std::string path) {
  std::scoped_lock lock(mutex_);
  if (started_.contains(label)) return false;
  held_.insert_or_assign(label, std::move(path));
  return true;
}

std::optional<std::string> PendingRoutes::mark_started(const std::string& label) {
  std::scoped_lock lock(mutex_);
  started_.insert(label);
  // Extracting removes the entry as it is handed over, so a later start cannot release the same
  // path again.
  auto entry = held_.extract(label);
  if (entry.empty()) return std::nullopt;
  return std::move(entry.mapped());
}

}  // namespace ostrel
