/*
 * Walks the program's facility list and turns each entry into a call on the backend's steps, and
 * separately picks deep links out of the command line. The list's order is the start order, and
 * the first error or hand-over ends the walk.
 */
#include "launch.hpp"

#include <algorithm>
#include <variant>

#include "log_facility.hpp"

namespace platform::detail {

std::vector<url::Url> deep_links_in(const std::vector<std::string>& schemes,
                                    const std::vector<std::string>& argv) {
  std::vector<url::Url> links;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    auto link = url::Url::parse(argv[i]);
    if (!link) continue;
    if (std::ranges::find(schemes, link->scheme()) != schemes.end()) {
      links.push_back(*std::move(link));
    }
  }
  return links;
}

bool wants_single_instance(const std::vector<Facility>& facilities) {
  return std::ranges::any_of(facilities, [](const Facility& facility) {
    return std::holds_alternative<SingleInstance>(facility);
  });
}

// Call this before the log starts: hold_log resets the targets to standard output alone, so a
// later call would detach an opened file.
void hold_log_for(const std::vector<Facility>& facilities) {
  for (const Facility& facility : facilities) {
    if (const auto* log = std::get_if<Log>(&facility)) hold_log(log->settings.threshold);
  }
}

Result<Launch> start_facilities(const std::vector<Facility>& facilities, FacilitySteps& steps) {
  for (const Facility& facility : facilities) {
    if (const auto* single = std::get_if<SingleInstance>(&facility)) {
      Result<bool> handed = steps.hand_over_to_primary(*single);
      if (!handed) return fail(handed.error());
      // Only later entries are skipped: with {Log, SingleInstance} the log has already started
      // here.
      if (*handed) return Launch::HandedOver;
    } else if (std::holds_alternative<DeepLink>(facility)) {
      steps.enable_deep_links();
    } else if (std::holds_alternative<Notification>(facility)) {
      steps.enable_notifications();
    } else if (std::holds_alternative<UrlOpener>(facility)) {
      steps.enable_url_opener();
    } else if (const auto* log = std::get_if<Log>(&facility)) {
      // Facilities started earlier in the list are not undone on failure.
      if (Status started = steps.start_log(log->settings); !started) return fail(started.error());
    }
  }
  return Launch::Primary;
}

}  // namespace platform::detail
