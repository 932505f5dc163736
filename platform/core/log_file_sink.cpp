#include "log_file_sink.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/pattern_formatter.h>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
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

Result<int> open_for_append(const std::filesystem::path& path, int extra_flags) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | extra_flags, 0644);
  if (fd < 0) {
    return fail("cannot open the log file " + path.string() + ": " + std::strerror(errno));
  }
  return fd;
}

}  // namespace

std::unique_ptr<spdlog::formatter> make_log_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  formatter->add_flag<UpperLevelFlag>('*').add_flag<OneLineMessageFlag>('&').set_pattern(
      "[%Y-%m-%d][%H:%M:%S][%n][%*] %&");
  return formatter;
}

Result<std::shared_ptr<SizeCappedFileSink>> SizeCappedFileSink::open(std::filesystem::path path,
                                                                     std::uintmax_t max_bytes) {
  auto fd = open_for_append(path, 0);
  if (!fd) return fail(fd.error());
  struct stat info {};
  if (::fstat(*fd, &info) != 0) {
    const std::string reason = std::strerror(errno);
    ::close(*fd);
    return fail("cannot read the size of the log file " + path.string() + ": " + reason);
  }
  std::shared_ptr<SizeCappedFileSink> sink(new SizeCappedFileSink(
      std::move(path), max_bytes, *fd, static_cast<std::uintmax_t>(info.st_size)));
  if (sink->size_ >= max_bytes) {
    if (auto started = sink->start_over(); !started) return fail(started.error());
  }
  return sink;
}

SizeCappedFileSink::SizeCappedFileSink(std::filesystem::path path, std::uintmax_t max_bytes, int fd,
                                       std::uintmax_t size)
    : spdlog::sinks::base_sink<std::mutex>(make_log_formatter()),
      path_(std::move(path)),
      max_bytes_(max_bytes),
      fd_(fd),
      size_(size) {}

SizeCappedFileSink::~SizeCappedFileSink() {
  if (fd_ >= 0) ::close(fd_);
}

Status SizeCappedFileSink::start_over() {
  ::close(fd_);
  fd_ = -1;
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
  auto fd = open_for_append(path_, O_TRUNC);
  if (!fd) return fail(fd.error());
  fd_ = *fd;
  size_ = 0;
  return {};
}

void SizeCappedFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  // A failure here cannot be reported anywhere better than the log itself,
  // so a file that could not be started over simply stops receiving lines
  // until the next record tries again.
  if (fd_ < 0 || (size_ > 0 && size_ + line.size() > max_bytes_)) {
    if (!start_over()) return;
  }
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t written = ::write(fd_, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
    size_ += static_cast<std::uintmax_t>(written);
  }
}

}  // namespace platform::detail
