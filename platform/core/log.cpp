#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "log_facility.hpp"
#include "log_file_sink.hpp"
#include "platform/log.hpp"

namespace platform {
namespace {

using Capture = std::function<void(log::Level, std::string_view, std::string_view)>;

// What a record is written to. Replaced whole when the facility starts, so a
// writer takes one snapshot and never holds the lock while writing.
struct Targets {
  log::Level threshold = log::Level::Info;
  std::vector<spdlog::sink_ptr> sinks;
};

spdlog::sink_ptr stdout_target() {
  static const spdlog::sink_ptr sink = [] {
    auto created = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    created->set_formatter(detail::make_log_formatter());
    return created;
  }();
  return sink;
}

struct Facility {
  std::mutex mutex;
  std::shared_ptr<const Targets> targets =
      std::make_shared<const Targets>(Targets{log::Level::Info, {stdout_target()}});
  std::shared_ptr<const Capture> capture;
};

Facility& facility() {
  static Facility instance;
  return instance;
}

spdlog::level::level_enum to_spdlog(log::Level level) {
  switch (level) {
    case log::Level::Trace:
      return spdlog::level::trace;
    case log::Level::Debug:
      return spdlog::level::debug;
    case log::Level::Info:
      return spdlog::level::info;
    case log::Level::Warn:
      return spdlog::level::warn;
    case log::Level::Error:
      return spdlog::level::err;
  }
  return spdlog::level::err;
}

}  // namespace

void log::write(Level level, std::string_view target, std::string_view message) {
  std::shared_ptr<const Targets> targets;
  std::shared_ptr<const Capture> capture;
  {
    Facility& f = facility();
    std::lock_guard lock(f.mutex);
    targets = f.targets;
    capture = f.capture;
  }
  if (capture) (*capture)(level, target, message);
  if (level < targets->threshold) return;
  // The target travels as the record's logger name, which the pattern prints.
  const spdlog::details::log_msg record(spdlog::string_view_t(target.data(), target.size()),
                                        to_spdlog(level),
                                        spdlog::string_view_t(message.data(), message.size()));
  for (const spdlog::sink_ptr& sink : targets->sinks) sink->log(record);
}

std::filesystem::path detail::log_folder(std::string_view bundle_id) {
  // The XDG Base Directory Specification ignores relative values.
  const char* state_home = std::getenv("XDG_STATE_HOME");
  if (state_home != nullptr && std::filesystem::path(state_home).is_absolute()) {
    return std::filesystem::path(state_home) / bundle_id;
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "") / ".local" / "state" / bundle_id;
}

Status detail::start_log(const log::Settings& settings, const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error)
    return fail("cannot create the log folder " + folder.string() + ": " + error.message());
  auto file = SizeCappedFileSink::open(folder / settings.file_name, settings.max_file_bytes);
  if (!file) return fail(file.error());
  auto targets = std::make_shared<const Targets>(
      Targets{settings.threshold, {stdout_target(), std::move(*file)}});
  Facility& f = facility();
  std::lock_guard lock(f.mutex);
  f.targets = std::move(targets);
  return {};
}

void detail::set_log_capture(Capture capture) {
  auto shared = capture ? std::make_shared<const Capture>(std::move(capture)) : nullptr;
  Facility& f = facility();
  std::lock_guard lock(f.mutex);
  f.capture = std::move(shared);
}

}  // namespace platform
