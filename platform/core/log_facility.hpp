#pragma once

// Backend-neutral parts of the log facility, shared by every backend.

#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/log.hpp"
#include "platform/result.hpp"

namespace platform::detail {

// Announces the facility before it can open its file (the single-instance
// facility runs first and may end the process): records from now on obey
// `threshold` and reach standard output at once, and those that pass are
// kept for the file, which receives them when start_log() opens it.
void hold_log(log::Level threshold);

// Starts the log facility: creates the folder when missing (failure is an
// error), opens the file with the size rule applied, and installs the
// threshold and the two targets, standard output then the file. Records
// held since hold_log() go into the file first.
Status start_log(const log::Settings& settings, const std::filesystem::path& folder);

// Hands every record, whatever its level, to `capture` as well (nullptr
// removes it). The in-memory backend uses it to let tests read log lines.
void set_log_capture(
    std::function<void(log::Level level, std::string_view target, std::string_view message)>
        capture);

}  // namespace platform::detail
