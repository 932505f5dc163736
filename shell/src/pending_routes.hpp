// Routes that were asked for a window whose web view has not started loading
// yet: they wait for the first load to start, which would otherwise overtake
// them.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace ostrel {

// One mutex guards both collections; callers never hold it across a
// platform call.
class PendingRoutes {
 public:
  // Holds `path` for the window unless its web view has started loading a
  // page at least once, replacing any path held before. Returns whether the
  // path was held; when not, the caller applies it at once. Test and
  // insertion happen under one lock so that a route racing with the first
  // page load is either held and later released, or applied, never lost.
  bool hold_unless_started(const std::string& label, std::string path);

  // Records that the window's web view started loading and releases the
  // path held for it, if any.
  std::optional<std::string> mark_started(const std::string& label);

 private:
  std::mutex mutex_;
  // Labels stay here after their window closes: a window created again under
  // the same label takes routes at once rather than holding them.
  std::set<std::string> started_;
  std::map<std::string, std::string> held_;
};

}  // namespace ostrel
