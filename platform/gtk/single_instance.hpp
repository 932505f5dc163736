#pragma once

// The single-instance facility: one copy of the program per session, found
// on the session bus; a later copy hands its launch over and ends.

#include <gio/gio.h>

#include <string>
#include <vector>

#include "platform/result.hpp"

namespace platform::gtk {

// Registers `application` on the session bus. True when another copy is the
// primary instance and has taken this launch's `argv` and working
// directory; an error when that copy did not take them; false when this
// copy is the primary one, or runs on its own without a session bus (a
// warning says why). A primary copy that does not answer within a few
// seconds (stopped or hung) is an error too, which a small window titled
// `product_name` tells the user first.
Result<bool> hand_over_to_primary(GApplication* application, const std::vector<std::string>& argv,
                                  const std::string& product_name);

}  // namespace platform::gtk
