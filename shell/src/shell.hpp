// The assembled shell as its rules see it: the environment and the shell's
// records, each made once at assembly and handed to the code that uses it.
// The records are declared here only; code that uses one includes its header.
#pragma once

#include <memory>

#include "environment.hpp"

namespace ostrel {

class ExternalOpenThrottle;
class NotifyLimiter;
class PendingRoutes;
class WebProcessEnds;

struct Shell {
  Environment environment;
  std::shared_ptr<NotifyLimiter> notify_limiter;
  std::shared_ptr<ExternalOpenThrottle> external_opens;
  std::shared_ptr<PendingRoutes> pending_routes;
  std::shared_ptr<WebProcessEnds> process_ends;
};

}  // namespace ostrel
