#pragma once

// The log file target: a file that never grows past a byte limit. Instead of
// rotating into numbered copies it starts over, so only the current file
// exists on disk.

#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/result.hpp"

namespace platform::detail {

// The line format shared by every target:
// "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message", time in UTC.
std::unique_ptr<spdlog::formatter> make_log_formatter();

class SizeCappedFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Opens `path` for appending, creating it when missing. A file already at
  // or past `max_bytes` is replaced by an empty one.
  static Result<std::shared_ptr<SizeCappedFileSink>> open(std::filesystem::path path,
                                                          std::uintmax_t max_bytes);

  SizeCappedFileSink(const SizeCappedFileSink&) = delete;
  SizeCappedFileSink& operator=(const SizeCappedFileSink&) = delete;
  ~SizeCappedFileSink() override;

 protected:
  // Runs under the base sink's mutex, so lines from different threads never
  // interleave and the size check and the write are one step.
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  SizeCappedFileSink(std::filesystem::path path, std::uintmax_t max_bytes, int fd,
                     std::uintmax_t size);

  // Deletes the file and opens a new, empty one of the same name.
  Status start_over();

  std::filesystem::path path_;
  std::uintmax_t max_bytes_;
  int fd_;
  std::uintmax_t size_;
};

}  // namespace platform::detail
