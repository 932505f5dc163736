#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <string>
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

// A record kept for the file until the facility opens it.
struct HeldRecord {
  spdlog::log_clock::time_point time;
  log::Level level;
  std::string target;
  std::string message;
};

// Enough for everything a start-up says; a flood beyond it reaches standard
// output only.
constexpr std::size_t kMaxHeldRecords = 256;

struct Facility {
  std::mutex mutex;
  std::shared_ptr<const Targets> targets =
      std::make_shared<const Targets>(Targets{log::Level::Info, {stdout_target()}});
  std::shared_ptr<const Capture> capture;
  // Between hold_log() and start_log(), records that pass the threshold are
  // also kept here, so the file receives them once it opens.
  bool holding = false;
  std::vector<HeldRecord> held;
};

Facility& facility() {
  static Facility instance;
  return instance;
}

spdlog::level::level_enum to_spdlog(log::Level level);

void write_to(const spdlog::sink_ptr& sink, spdlog::log_clock::time_point time, log::Level level,
              std::string_view target, std::string_view message) {
  // The target travels as the record's logger name, which the pattern prints.
  const spdlog::details::log_msg record(
      time, spdlog::source_loc{}, spdlog::string_view_t(target.data(), target.size()),
      to_spdlog(level), spdlog::string_view_t(message.data(), message.size()));
  sink->log(record);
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

std::string log::quoted(std::string_view text) {
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void log::write(Level level, std::string_view target, std::string_view message) {
  const auto now = spdlog::log_clock::now();
  std::shared_ptr<const Targets> targets;
  std::shared_ptr<const Capture> capture;
  {
    Facility& f = facility();
    std::lock_guard lock(f.mutex);
    targets = f.targets;
    capture = f.capture;
    if (f.holding && level >= targets->threshold && f.held.size() < kMaxHeldRecords) {
      f.held.push_back({now, level, std::string(target), std::string(message)});
    }
  }
  if (capture) (*capture)(level, target, message);
  if (level < targets->threshold) return;
  for (const spdlog::sink_ptr& sink : targets->sinks) write_to(sink, now, level, target, message);
}

void detail::hold_log(log::Level threshold) {
  auto targets = std::make_shared<const Targets>(Targets{threshold, {stdout_target()}});
  Facility& f = facility();
  std::lock_guard lock(f.mutex);
  f.targets = std::move(targets);
  f.holding = true;
}

Status detail::start_log(const log::Settings& settings, const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error)
    return fail("cannot create the log folder " + folder.string() + ": " + error.message());
  auto file = SizeCappedFileSink::open(folder / settings.file_name, settings.max_file_bytes);
  if (!file) return fail(file.error());
  const spdlog::sink_ptr file_target = std::move(*file);
  auto targets =
      std::make_shared<const Targets>(Targets{settings.threshold, {stdout_target(), file_target}});
  std::vector<HeldRecord> held;
  {
    Facility& f = facility();
    std::lock_guard lock(f.mutex);
    f.targets = std::move(targets);
    f.holding = false;
    held.swap(f.held);
  }
  // Standard output has had these already.
  for (const HeldRecord& record : held) {
    if (record.level < settings.threshold) continue;
    write_to(file_target, record.time, record.level, record.target, record.message);
  }
  return {};
}

void detail::set_log_capture(Capture capture) {
  auto shared = capture ? std::make_shared<const Capture>(std::move(capture)) : nullptr;
  Facility& f = facility();
  std::lock_guard lock(f.mutex);
  f.capture = std::move(shared);
}

}  // namespace platform
