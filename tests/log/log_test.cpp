#include <gtest/gtest.h>
#include <spdlog/details/log_msg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "log_facility.hpp"
#include "log_file_sink.hpp"
#include "platform/gtk/desktop.hpp"
#include "platform/log.hpp"

namespace fs = std::filesystem;
using platform::log::Level;

namespace {

// Sinks opened directly get this cap. The tests that go through start_log pass no cap, so their
// expectations hold only while the facility's own limit is 40000 bytes too.
constexpr std::uintmax_t kCap = 40000;
// The start failure test spells this name out again for a folder that blocks the file, so the two
// must stay equal.
constexpr char kFileName[] = "Ostrel Directory.log";

// "[YYYY-MM-DD][HH:MM:SS][t][INFO] " plus the line feed: the bytes a line
// for target "t" at INFO adds to its message.
constexpr std::size_t kInfoOverhead = 12 + 10 + 3 + 6 + 1 + 1;

// Binary mode keeps the byte count exact. A file that cannot be opened gives an empty string, not
// an error, so a missing file shows up as a failed comparison in the caller.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// std::getline drops the line feed and also returns a last line that has none, so a cut-off end
// cannot be seen in the result. A carriage return stays in its line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Writes one INFO record whose line in the file is exactly `bytes` long.
void write_line_of(std::size_t bytes) {
  // `bytes` must be at least kInfoOverhead, which is 33, or the unsigned subtraction wraps round
  // to a huge length. A line of 100 bytes carries 67 letters.
  platform::log::info("t", std::string(bytes - kInfoOverhead, 'm'));
}

// A message that says how long its body is, so that a torn line shows.
std::string measured_message(std::size_t body, char fill) {
  // The number counts the body without its own prefix: a body of 5 filled with 'a' becomes
  // "5:aaaaa".
  return std::to_string(body) + ":" + std::string(body, fill);
}

// Every line of `text` is a whole record of `target` with a measured message.
void expect_whole_lines(const std::string& text, const std::string& target) {
  // Empty text passes. Otherwise the closing line feed has to be checked here, because lines_of
  // would hide its absence. A failed ASSERT leaves only this helper, and the calling test goes on.
  ASSERT_TRUE(text.empty() || text.back() == '\n');
  // The target goes into the pattern unescaped, so it must not contain characters special to a
  // regular expression. Fill letters must be lower case.
  const std::regex line(R"(\[[-\d]+\]\[[:\d]+\]\[)" + target + R"(\]\[INFO\] (\d+):([a-z]+))");
  for (const std::string& l : lines_of(text)) {
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(l, parts, line)) << l.substr(0, 120);
    // A body that lost or gained bytes no longer agrees with its number.
    EXPECT_EQ(std::stoul(parts[1]), parts[2].length());
    // A body must repeat a single letter. In "3:aab" the length is right, but the search finds the
    // 'b' at position 2, which gives away text mixed from two threads.
    EXPECT_EQ(parts[2].str().find_first_not_of(parts[2].str()[0]), std::string::npos);
  }
}

// Watches a file's size from a thread of its own until stop(), which answers
// the largest size seen: a cap must hold at every moment, not only at the end.
class SizeWatcher {
 public:
  // The thread starts here and uses `this`, so the object must stay where it is, and stop() must
  // be called once before it is destroyed: destroying a std::thread that was not joined ends the
  // program.
  explicit SizeWatcher(fs::path file)
      : file_(std::move(file)), thread_([this] {
          while (watching_) {
            std::error_code error;
            // The file may be absent for a moment. The error has to be checked because a failed
            // file_size returns the largest possible value, which would win the comparison below.
            const std::uintmax_t size = fs::file_size(file_, error);
            if (!error) largest_ = std::max(largest_, size);
            std::this_thread::yield();
          }
        }) {}
  // Joining before the read is what lets largest_ be a plain integer: the thread's last write has
  // happened by then. Only the flag is touched by both threads at once, hence its atomic type.
  std::uintmax_t stop() {
    watching_ = false;
    thread_.join();
    return largest_;
  }

 private:
  fs::path file_;
  std::atomic<bool> watching_ = true;
  std::uintmax_t largest_ = 0;
  std::thread thread_;  // last: it starts once the fields above exist
};

class LogFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps two runs of the tests on one machine apart.
    std::string name = std::string("log-") + test->test_suite_name() + "-" + test->name() + "-" +
                       std::to_string(::getpid());
    std::replace(name.begin(), name.end(), '/', '-');
    folder_ = fs::path(::testing::TempDir()) / name;
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    ::testing::internal::CaptureStdout();
    capturing_ = true;
  }
  void TearDown() override {
    if (capturing_) {
      // A failure inside the capture was printed into it: it is shown now.
      const std::string out = release_stdout();
      if (HasFailure()) std::cout << "standard output while captured:\n" << out << std::flush;
    }
    fs::remove_all(folder_);
  }

  // What the records wrote to standard output; assertions after it print.
  std::string release_stdout() {
    capturing_ = false;
    return ::testing::internal::GetCapturedStdout();
  }

  fs::path file() const { return folder_ / kFileName; }

  // Call it before start(), which looks at the existing size. The temporary stream closes at the
  // end of the statement, so the bytes are in the file on return.
  void prefill(std::uintmax_t bytes) const {
    std::ofstream(file(), std::ios::binary) << std::string(bytes, 'x');
  }

  // The threshold is left at its default, which the tests expect to be INFO. The ASSERT leaves
  // only this helper when the start fails.
  void start() const {
    platform::log::Settings settings;
    settings.file_name = kFileName;
    ASSERT_TRUE(platform::detail::start_log(settings, folder_));
  }

  fs::path folder_;
  bool capturing_ = false;
};

// Whole seconds of the clock the log stamps its lines with. (std::time may
// read a coarser clock, which can still be in the previous second when a
// line is already stamped with the next one.)
std::time_t log_clock_seconds() {
  return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
}

}  // namespace

// Passes the sink a record with a fixed time, so that the whole line can be compared as a literal.
// In the zone set here 09:03:07 on 1 May is 23:03:07 on 30 April, so a local stamp would differ in
// both date and hour.
TEST(LogLine, IsBracketedUtcWhateverTheTimeZone) {
  // Hawaii is ten hours behind UTC, so local time would also change the date.
  ::setenv("TZ", "HST10", 1);
  ::tzset();
  const fs::path folder = fs::path(::testing::TempDir()) / "log-line-format";
  fs::remove_all(folder);
  fs::create_directories(folder);
  auto sink = platform::detail::SizeCappedFileSink::open(folder / "f.log", kCap);
  ASSERT_TRUE(sink) << sink.error();

  std::tm when{};
  when.tm_year = 2024 - 1900;
  // Months count from zero, so 4 is May.
  when.tm_mon = 4;
  when.tm_mday = 1;
  when.tm_hour = 9;
  when.tm_min = 3;
  when.tm_sec = 7;
  // timegm reads the fields as UTC. mktime would apply the zone set above and move the moment by
  // ten hours.
  const auto time = std::chrono::system_clock::from_time_t(::timegm(&when));
  (*sink)->log(spdlog::details::log_msg(time, {}, "ostrel_carrier_shell_lib::windows",
                                        spdlog::level::warn, "message"));

  // The sink is still open here, so the line must have reached the file by the time log()
  // returned.
  EXPECT_EQ(read_file(folder / "f.log"),
            "[2024-05-01][09:03:07][ostrel_carrier_shell_lib::windows][WARN] message\n");
  ::unsetenv("TZ");
  ::tzset();
  fs::remove_all(folder);
}

TEST_F(LogFolder, ThresholdKeepsInfoAndAboveOneLineEachInBothTargetsAndCaptureSeesAll) {
  std::vector<std::string> captured;
  platform::detail::set_log_capture([&](Level, std::string_view target, std::string_view message) {
    captured.push_back(std::string(target) + " " + std::string(message));
  });
  ::setenv("TZ", "HST10", 1);
  ::tzset();
  start();
  const std::time_t before = log_clock_seconds();
  platform::log::write(Level::Trace, "ostrel_carrier_shell_lib", "trace");
  platform::log::debug("ostrel_carrier_shell_lib", "debug");
  platform::log::info("ostrel_carrier_shell_lib", "info");
  platform::log::warn("ostrel_carrier_shell_lib::windows", "warn");
  platform::log::error("ostrel_carrier_shell_lib::menu",
                       "error\n[2024-05-01][09:03:07][x][INFO] forged\r");
  const std::time_t after = log_clock_seconds();
  platform::detail::set_log_capture(nullptr);
  ::unsetenv("TZ");
  ::tzset();

  const std::string out = release_stdout();
  EXPECT_EQ(captured.size(), 5u);
  const std::string in_file = read_file(file());
  EXPECT_EQ(out, in_file);

  const std::regex line(
      R"(\[(\d{4}-\d\d-\d\d)\]\[(\d\d:\d\d:\d\d)\]\[([^\]]*)\]\[([A-Z]+)\] (.*))");
  const std::vector<std::string> expected = {
      "ostrel_carrier_shell_lib INFO info",
      "ostrel_carrier_shell_lib::windows WARN warn",
      "ostrel_carrier_shell_lib::menu ERROR error\\n[2024-05-01][09:03:07][x][INFO] forged\\r",
  };
  const std::vector<std::string> lines = lines_of(in_file);
  ASSERT_EQ(lines.size(), expected.size()) << in_file;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(lines[i], parts, line)) << lines[i];
    EXPECT_EQ(parts[3].str() + " " + parts[4].str() + " " + parts[5].str(), expected[i]);
    // The stamp is UTC although TZ was set elsewhere when the line was written.
    bool matches_utc = false;
    for (std::time_t t = before; t <= after; ++t) {
      char stamp[32];
      std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::gmtime(&t));
      matches_utc = matches_utc || parts[1].str() + " " + parts[2].str() == stamp;
    }
    EXPECT_TRUE(matches_utc) << lines[i];
  }
}

TEST(LogBeforeStart, RecordsGoToStandardOutputOnly) {
  // A fresh process: in this one the facility may already have started.
  EXPECT_EXIT(
      {
        ::testing::internal::CaptureStdout();
        platform::log::debug("t", "hidden");
        platform::log::info("t", "shown");
        const std::string out = ::testing::internal::GetCapturedStdout();
        std::exit(
            out.ends_with("][t][INFO] shown\n") && out.find("hidden") == std::string::npos ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// One row of the cap test. The name becomes part of the test's name, so it may hold only letters,
// digits and underscores.
struct SizeCase {
  const char* name;
  std::uintmax_t existing;  // bytes in the file before the facility starts
  std::uintmax_t at_start;  // bytes right after it starts
  std::size_t line;         // bytes of the next line
  std::uintmax_t after;     // bytes once that line is written
};

// GoogleTest finds this by its name and parameter type; without it a failing case would be printed
// as raw bytes.
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class LogFileSize : public LogFolder, public ::testing::WithParamInterface<SizeCase> {};

// Covers both moments at which the cap is applied. At the start a file of 40000 bytes or more is
// emptied; at a write, a line that would take the file past 40000 replaces the content.
TEST_P(LogFileSize, StartsOverInsteadOfPassingTheCap) {
  const SizeCase& c = GetParam();
  prefill(c.existing);
  start();
  EXPECT_EQ(fs::file_size(file()), c.at_start);
  write_line_of(c.line);
  EXPECT_EQ(fs::file_size(file()), c.after);
  // Only the current file exists: nothing rotated beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

// 39000 + 1000 is exactly 40000 and is appended; 39000 + 1001 is one too many, so only the new
// 1001 bytes remain. "BelowCapKept" survives the start with 39999 bytes but has no room for the
// next 100. A line of 50000 can fit no file and is written whole rather than cut.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogFileSize,
    ::testing::Values(SizeCase{"Empty", 0, 0, 100, 100},
                      SizeCase{"BelowCapKept", 39999, 39999, 100, 100},
                      SizeCase{"AtCapReplaced", 40000, 0, 100, 100},
                      SizeCase{"PastCapReplaced", 50000, 0, 100, 100},
                      SizeCase{"LineReachingCapExactlyAppended", 39000, 39000, 1000, 40000},
                      SizeCase{"LineOneByteTooLongStartsOver", 39000, 39000, 1001, 1001},
                      SizeCase{"OverlongLineWrittenWholeIntoEmptyFile", 0, 0, 50000, 50000},
                      SizeCase{"OverlongLineStartsOverAFullerFile", 10, 10, 50000, 50000}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// After the first line the file is already past the cap, so the second one replaces it instead of
// being added.
TEST_F(LogFolder, AnOverlongLineIsReplacedByTheNextOne) {
  start();
  write_line_of(50000);
  write_line_of(100);
  EXPECT_EQ(fs::file_size(file()), 100u);
}

TEST_F(LogFolder, ThreadsWritingAtOnceNeverTearALineNorPassTheCap) {
  start();
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 300;
  SizeWatcher watcher(file());
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < kLinesEach; ++i) {
        const std::size_t body = 200 + static_cast<std::size_t>((t * 131 + i * 977) % 1800);
        platform::log::info("ostrel_carrier_shell_lib::windows",
                            measured_message(body, static_cast<char>('a' + t)));
      }
    });
  }
  for (std::thread& writer : writers) writer.join();

  const std::string out = release_stdout();
  EXPECT_LE(watcher.stop(), kCap);
  const std::string in_file = read_file(file());
  EXPECT_LE(in_file.size(), kCap);
  expect_whole_lines(in_file, "ostrel_carrier_shell_lib::windows");
  EXPECT_EQ(lines_of(out).size(), static_cast<std::size_t>(kThreads * kLinesEach));
  expect_whole_lines(out, "ostrel_carrier_shell_lib::windows");
}

TEST(LogStart, FailsWhenTheFolderOrFileCannotBeMade) {
  const fs::path base = fs::path(::testing::TempDir()) / "log-start-failures";
  fs::remove_all(base);
  // A folder now has the log file's name, so opening the file fails whatever rights the user
  // running the test has.
  fs::create_directories(base / "Ostrel Directory.log");
  std::ofstream(base / "plain-file") << "x";
  platform::log::Settings settings;
  settings.file_name = kFileName;

  // A regular file in the way of the folder, and a folder in the way of the file.
  const auto no_folder = platform::detail::start_log(settings, base / "plain-file" / "sub");
  ASSERT_FALSE(no_folder);
  EXPECT_NE(no_folder.error().find("cannot create the log folder"), std::string::npos);
  const auto no_file = platform::detail::start_log(settings, base);
  ASSERT_FALSE(no_file);
  EXPECT_NE(no_file.error().find("cannot open the log file"), std::string::npos);
  fs::remove_all(base);
}

TEST(LogFolderPath, FollowsXdgStateHome) {
  struct Case {
    const char* state_home;  // nullptr: unset
    const char* expected;
  };
  ::setenv("HOME", "/home/u", 1);
  // An unset, empty or relative XDG_STATE_HOME falls back to .local/state under HOME; only an
  // absolute path is used as it stands.
  for (const Case& c : {Case{"/var/state", "/var/state/com.ostrel.directory"},
                        Case{nullptr, "/home/u/.local/state/com.ostrel.directory"},
                        Case{"", "/home/u/.local/state/com.ostrel.directory"},
                        Case{"relative/state", "/home/u/.local/state/com.ostrel.directory"}}) {
    if (c.state_home != nullptr) {
      ::setenv("XDG_STATE_HOME", c.state_home, 1);
    } else {
      ::unsetenv("XDG_STATE_HOME");
    }
    EXPECT_EQ(platform::gtk::log_folder("com.ostrel.directory"), fs::path(c.expected))
        << (c.state_home ? c.state_home : "(unset)");
  }
}

TEST(LogFolderPath, WithoutAUsableHomeTakesTheAccountsHome) {
  const struct passwd* account = ::getpwuid(::getuid());
  ASSERT_NE(account, nullptr);
  // getpwuid may reuse its storage on the next call, so the home is copied into `expected` before
  // the code under test runs.
  const fs::path expected = fs::path(account->pw_dir) / ".local/state/com.ostrel.directory";
  ::unsetenv("XDG_STATE_HOME");
  // The cast gives the list's elements one common type, which a bare nullptr beside string
  // literals would not.
  for (const char* home : {static_cast<const char*>(nullptr), "", "relative/home"}) {
    if (home != nullptr) {
      ::setenv("HOME", home, 1);
    } else {
      ::unsetenv("HOME");
    }
    EXPECT_EQ(platform::gtk::log_folder("com.ostrel.directory"), expected)
        << (home ? home : "(unset)");
  }
  ::setenv("HOME", "/home/u", 1);
}

// The child exits with 2 if the start fails and with 1 if the content is wrong. The folder is only
// removed here, so start_log has to create it. Two lines on standard output also show that the
// held warning is not printed a second time when the file opens.
TEST(LogBeforeStart, HeldRecordsReachTheFileWhenItOpensUnderTheSameThreshold) {
  const fs::path folder = fs::path(::testing::TempDir()) / "log-held";
  fs::remove_all(folder);
  EXPECT_EXIT(
      {
        ::testing::internal::CaptureStdout();
        platform::detail::hold_log(Level::Warn);
        platform::log::info("t", "below the threshold");
        platform::log::warn("platform::app", "running without single-instance support");
        platform::log::Settings settings;
        settings.threshold = Level::Warn;
        settings.file_name = kFileName;
        if (!platform::detail::start_log(settings, folder)) std::exit(2);
        platform::log::error("t", "after the start");
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string file = read_file(folder / kFileName);
        const bool ok =
            lines_of(file).size() == 2 && lines_of(out).size() == 2 &&
            file.find("][platform::app][WARN] running without single-instance support\n") <
                file.find("][t][ERROR] after the start\n") &&
            file.find("below") == std::string::npos && out.find("below") == std::string::npos;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  fs::remove_all(folder);
}

// A file that cannot be written (a full disk; a folder removed under the
// running program) is said once on standard error, however many records
// follow, and the program goes on.
TEST(LogFileFailure, IsReportedOnceOnStandardError) {
  const fs::path folder = fs::path(::testing::TempDir()) / "log-file-failure";
  fs::remove_all(folder);
  fs::create_directories(folder);
  // break_it runs after the sink has opened, so each failure meets a sink that was working.
  struct Case {
    fs::path path;
    std::function<void()> break_it;
    std::string said;
  };
  // /dev/full can be opened but refuses each write. In the second case the folder vanishes
  // afterwards, and the sink has to notice at the next record that its path is gone.
  const Case cases[] = {
      {"/dev/full", [] {}, "cannot write the log file /dev/full: No space left on device"},
      {folder / "gone/f.log", [&] { fs::remove_all(folder / "gone"); },
       "cannot open the log file " + (folder / "gone/f.log").string() +
           ": No such file or directory"},
  };
  fs::create_directories(folder / "gone");
  for (const Case& c : cases) {
    auto sink = platform::detail::SizeCappedFileSink::open(c.path, kCap);
    ASSERT_TRUE(sink) << sink.error();
    c.break_it();
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
      (*sink)->log(spdlog::details::log_msg("t", spdlog::level::info, "record"));
    }
    // Comparing the whole captured text proves that three records gave one message.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              c.said + "; lines that cannot be written are dropped from now on\n");
  }
  fs::remove_all(folder);
}

// Two sinks on one path stand for two copies of the program: each has its
// own open file, as separate processes do, so only the file lock keeps them
// apart.
class TwoWriters : public LogFolder {
 protected:
  // ASSERT cannot be used in a function that returns a value, so a failure is recorded and gives a
  // null pointer, which write() must not be handed.
  std::shared_ptr<platform::detail::SizeCappedFileSink> open_sink() const {
    auto sink = platform::detail::SizeCappedFileSink::open(file(), kCap);
    EXPECT_TRUE(sink);
    return sink ? *sink : nullptr;
  }

  static void write(const std::shared_ptr<platform::detail::SizeCappedFileSink>& sink,
                    const std::string& message) {
    sink->log(spdlog::details::log_msg("w", spdlog::level::info, message));
  }
};

// Two threads share each sink, so this covers threads within one writer as well as the two writers
// against each other. Both sinks use the letters 'a' and 'b', so a mix of equal letters shows only
// in the count.
TEST_F(TwoWriters, NeitherPassesTheCapNorTearsALine) {
  const auto first = open_sink();
  const auto second = open_sink();
  SizeWatcher watcher(file());
  std::vector<std::thread> writers;
  for (const auto& sink : {first, second}) {
    for (int t = 0; t < 2; ++t) {
      writers.emplace_back([sink, t] {
        for (int i = 0; i < 400; ++i) {
          const std::size_t body = 300 + static_cast<std::size_t>((t * 131 + i * 977) % 1500);
          write(sink, measured_message(body, static_cast<char>('a' + t)));
        }
      });
    }
  }
  for (std::thread& writer : writers) writer.join();

  EXPECT_LE(watcher.stop(), kCap);
  expect_whole_lines(read_file(file()), "w");
}

TEST_F(TwoWriters, AWriterFollowsTheFileTheOtherStartedOver) {
  const auto first = open_sink();
  const auto second = open_sink();
  // With the 33 bytes around the message this line takes 39993, leaving 7. The second writer's
  // line needs 55.
  write(first, std::string(kCap - 40, 'x'));
  // The second writer's line does not fit: it replaces the file.
  write(second, "from the second writer");
  write(first, "from the first writer");
  const std::vector<std::string> lines = lines_of(read_file(file()));
  // Two lines mean that the first writer went on in the file the second had started, not in the
  // one it knew before.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with("] from the second writer"));
  EXPECT_TRUE(lines[1].ends_with("] from the first writer"));

  // Someone else removes the file: the next line starts a new one.
  fs::remove(file());
  // On Linux a removed file can still be written through an open handle, so a writer that did not
  // check the path would lose this line without an error.
  write(first, "after the removal");
  EXPECT_TRUE(read_file(file()).ends_with("] after the removal\n"));
}
