#include "log_file_sink.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/pattern_formatter.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace platform::detail {
namespace {

// spdlog's own level names are lower case and say "warning"; the log line
// carries the short upper-case words.
class UpperLevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    const std::string_view word = level_word(msg.level);
    dest.append(word.data(), word.data() + word.size());
  }

  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<UpperLevelFlag>();
  }

 private:
  static std::string_view level_word(spdlog::level::level_enum level) {
    switch (level) {
      case spdlog::level::trace:
        return "TRACE";
      case spdlog::level::debug:
        return "DEBUG";
      case spdlog::level::info:
        return "INFO";
      case spdlog::level::warn:
        return "WARN";
      default:
        return "ERROR";
    }
  }
};

// A record is one line: a line break inside a message (from a deep link or a
// page, say) is written as the two characters "\n" or "\r", so that it can
// neither split the record nor forge a record of its own.
class OneLineMessageFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    for (const char c : std::string_view(msg.payload.data(), msg.payload.size())) {
      if (c == '\n') {
        dest.append(std::string_view("\\n"));
      } else if (c == '\r') {
        dest.append(std::string_view("\\r"));
      } else {
        dest.push_back(c);
      }
    }
  }

  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<OneLineMessageFlag>();
  }
};

// A writer that finds the file replaced again and again gives up on the
// line rather than spin.
constexpr int kAttempts = 8;

}  // namespace

std::unique_ptr<spdlog::formatter> make_log_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  formatter->add_flag<UpperLevelFlag>('*').add_flag<OneLineMessageFlag>('&').set_pattern(
      "[%Y-%m-%d][%H:%M:%S][%n][%*] %&");
  return formatter;
}

Result<std::shared_ptr<SizeCappedFileSink>> SizeCappedFileSink::open(std::filesystem::path path,
                                                                     std::uintmax_t max_bytes) {
  std::shared_ptr<SizeCappedFileSink> sink(new SizeCappedFileSink(std::move(path), max_bytes));
  auto size = sink->lock_current();
  if (!size) return fail(size.error());
  if (*size < max_bytes) {
    sink->unlock();
    return sink;
  }
  sink->remove_current();
  if (auto fresh = sink->lock_current(); !fresh) return fail(fresh.error());
  sink->unlock();
  return sink;
}

SizeCappedFileSink::SizeCappedFileSink(std::filesystem::path path, std::uintmax_t max_bytes)
    : spdlog::sinks::base_sink<std::mutex>(make_log_formatter()),
      path_(std::move(path)),
      max_bytes_(max_bytes) {}

SizeCappedFileSink::~SizeCappedFileSink() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::uintmax_t> SizeCappedFileSink::lock_current() {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (fd_ < 0) {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (fd < 0) {
        return fail("cannot open the log file " + path_.string() + ": " + std::strerror(errno));
      }
      fd_ = fd;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        return fail("cannot lock the log file " + path_.string() + ": " + std::strerror(errno));
      }
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd_, &held) != 0) {
      const std::string reason = std::strerror(errno);
      unlock();
      return fail("cannot read the size of the log file " + path_.string() + ": " + reason);
    }
    if (::stat(path_.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
      return static_cast<std::uintmax_t>(held.st_size);
    }
    // Another writer started the file over (or someone removed it) since
    // this one opened it: follow the path to the current file.
    ::close(std::exchange(fd_, -1));
  }
  return fail("the log file " + path_.string() + " keeps being replaced");
}

void SizeCappedFileSink::unlock() { ::flock(fd_, LOCK_UN); }

void SizeCappedFileSink::remove_current() {
  ::unlink(path_.c_str());
  ::close(std::exchange(fd_, -1));
}

bool SizeCappedFileSink::write_all(std::string_view line) {
  while (!line.empty()) {
    const ssize_t written = ::write(fd_, line.data(), line.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    line.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void SizeCappedFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  // A line that cannot be written is dropped and the next record tries the
  // file again. The log cannot carry news of its own failure, so the first
  // one is said on standard error, once, rather than for every record.
  auto failed = [this](const std::string& reason) {
    if (std::exchange(failure_reported_, true)) return;
    std::fprintf(stderr, "%s; lines that cannot be written are dropped from now on\n",
                 reason.c_str());
    std::fflush(stderr);
  };
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    auto size = lock_current();
    if (!size) return failed(size.error());
    if (*size == 0 || *size + line.size() <= max_bytes_) {
      const bool written = write_all(std::string_view(line.data(), line.size()));
      const std::string reason = written ? "" : std::strerror(errno);
      unlock();
      if (!written) failed("cannot write the log file " + path_.string() + ": " + reason);
      return;
    }
    remove_current();
  }
  failed("the log file " + path_.string() + " keeps being replaced");
}

}  // namespace platform::detail
