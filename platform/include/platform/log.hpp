#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::log {

enum class Level { Trace, Debug, Info, Warn, Error };

// Writes one record. Records below the installed threshold are dropped;
// before the log facility starts, records go to standard output only (and
// reach the file too once the facility opens it, see Builder::run).
// Safe to call from any thread.
void write(Level level, std::string_view target, std::string_view message);

inline void debug(std::string_view target, std::string_view message) {
  write(Level::Debug, target, message);
}
inline void info(std::string_view target, std::string_view message) {
  write(Level::Info, target, message);
}
inline void warn(std::string_view target, std::string_view message) {
  write(Level::Warn, target, message);
}
inline void error(std::string_view target, std::string_view message) {
  write(Level::Error, target, message);
}

// A value from outside the program as a log line shows it: in double
// quotes, escaped as a JSON string, so that it can neither end the quotes
// early nor break the line; bytes that are not UTF-8 become U+FFFD.
std::string quoted(std::string_view text);

// Settings of the log facility: a threshold for every target, standard
// output then one size-capped file.
struct Settings {
  Level threshold = Level::Info;
  std::string file_name;  // inside the platform's log folder for the bundle id
  std::uintmax_t max_file_bytes = 40000;
};

// Where the log facility of the application `bundle_id` keeps its file, in
// the platform's log folder. Each backend provides it.
std::filesystem::path file_path(std::string_view bundle_id, const Settings& settings);

}  // namespace platform::log
