#pragma once

// The log file target: a file that never grows past a byte limit. Instead of
// rotating into numbered copies it starts over, so only the current file
// exists on disk.
//
// More than one process may write the same file (a copy of the program that
// runs without single-instance support beside another one). Each line is
// written under an exclusive advisory lock on the file, taken after making
// sure the locked file is still the one at the path, so the size check and
// the write are one step for every writer and no line goes into a file that
// another writer has replaced.

#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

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
  // interleave; the file lock does the same for other processes.
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  SizeCappedFileSink(std::filesystem::path path, std::uintmax_t max_bytes);

  // Opens the file at the path when none is open and locks it. Answers its
  // size, with the lock held, once the locked file is the one at the path.
  Result<std::uintmax_t> lock_current();
  void unlock();
  // Deletes the locked file and closes it, which also drops the lock; the
  // next lock_current() starts a new, empty file of the same name.
  void remove_current();
  bool write_all(std::string_view line);

  std::filesystem::path path_;
  std::uintmax_t max_bytes_;
  int fd_ = -1;
  // Whether standard error has heard that a line could not be written.
  bool failure_reported_ = false;
};

}  // namespace platform::detail
