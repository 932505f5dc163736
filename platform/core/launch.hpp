#pragma once

// How every backend starts the program's facilities and reads the deep links
// a launch brings; a backend supplies only the steps its system needs.

#include <string>
#include <vector>

#include "platform/app.hpp"

namespace platform::detail {

// The arguments that are links of one of `schemes`, in order. The first
// argument is the program itself and is never a link.
std::vector<url::Url> deep_links_in(const std::vector<std::string>& schemes,
                                    const std::vector<std::string>& argv);

// Whether the program asked for the single-instance facility.
bool wants_single_instance(const std::vector<Facility>& facilities);

// Records from now on take the log facility's threshold, and are kept for
// its file, when the program asked for the facility (see hold_log).
void hold_log_for(const std::vector<Facility>& facilities);

// What a backend does to start each facility.
class FacilitySteps {
 public:
  virtual ~FacilitySteps() = default;
  // True when another copy is the primary instance and has been handed this
  // launch: this copy starts nothing more. An error when another copy is the
  // primary but did not take the launch.
  virtual Result<bool> hand_over_to_primary(const SingleInstance& settings) = 0;
  virtual void enable_deep_links() = 0;
  virtual void enable_notifications() = 0;
  virtual void enable_url_opener() = 0;
  virtual Status start_log(const log::Settings& settings) = 0;
};

enum class Launch { Primary, HandedOver };

// Starts the facilities in the order the program added them; a second copy
// stops at the single-instance facility, before any other one starts. A
// facility that cannot start is an error.
Result<Launch> start_facilities(const std::vector<Facility>& facilities, FacilitySteps& steps);

}  // namespace platform::detail
