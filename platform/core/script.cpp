// Filling script templates (platform/script.hpp).

#include "platform/script.hpp"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

std::string fill_script(std::string_view script, std::initializer_list<ScriptValue> values) {
  struct Found {
    std::size_t at;
    const ScriptValue* value;
  };
  // Placeholders are found in the template first and filled in one pass, so
  // a filled-in text that happens to hold another placeholder stays as it is.
  std::vector<Found> found;
  for (const ScriptValue& value : values) {
    if (const std::size_t at = script.find(value.placeholder); at != std::string_view::npos) {
      found.push_back({at, &value});
    }
  }
  std::ranges::sort(found, {}, &Found::at);
  std::string filled;
  std::size_t copied = 0;
  for (const Found& place : found) {
    if (place.at < copied) continue;  // overlaps the placeholder before it
    filled.append(script.substr(copied, place.at - copied));
    filled += nlohmann::json(std::string(place.value->text))
                  .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    copied = place.at + place.value->placeholder.size();
  }
  filled.append(script.substr(copied));
  return filled;
}

}  // namespace platform
