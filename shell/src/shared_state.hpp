// Access to the shell's records in the platform's shared state registry.
#pragma once

#include "config.hpp"
#include "platform/app.hpp"

namespace ostrel {

// The assembly registers every record before the application runs, so a
// lookup that finds nothing means the program was put together wrongly.
template <class T>
T& shared_record(platform::App& app) {
  T* record = app.state().try_get<T>();
  if (!record) verified_fact_failed("shared state is registered at start-up");
  return *record;
}

}  // namespace ostrel
