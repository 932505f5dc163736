// Where the shell's web product and the TMS live, and the clock the shell's
// limits read: one value, built once when the shell is assembled and handed
// to the code that needs it. The program builds it from the origins compiled
// in and the monotonic clock; it reads no setting at run time.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "url/url.hpp"

namespace ostrel {

using Clock = std::chrono::steady_clock;

struct Environment {
  // Origins ("scheme://host[:port]"), parsed.
  url::Url product_origin;
  // The separate TMS web application, which links of the hosts "load" and
  // "open" are forwarded to in the browser.
  url::Url tms_origin;
  std::function<Clock::time_point()> now = Clock::now;
};

// The environment for two origin texts and the monotonic clock. An origin
// that does not parse stops the process: only a defective build or test
// hands one in.
Environment environment_for(std::string_view product_origin, std::string_view tms_origin);

// This build's origins (OSTREL_PRODUCT_ORIGIN, OSTREL_TMS_ORIGIN) and the
// monotonic clock.
Environment compiled_environment();

}  // namespace ostrel
