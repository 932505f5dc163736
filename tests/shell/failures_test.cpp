// What a window does when a page cannot be shown, when its web content
// process ends, and with navigations and new-window requests of frames.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "recovery.hpp"
#include "shell_fixture.hpp"

namespace ostrel::test {
namespace {

using platform::Frame;
using platform::LoadFailureKind;
using platform::NavigationVerdict;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

using FailuresTest = ShellTest;

std::string screen(std::string_view query) {
  return "navigate ostrelshell://localhost/index.html?" + std::string(query);
}

struct LoadFailureCase {
  const char* name;
  LoadFailureKind kind;
  std::string url;
  bool handled;                       // the engine's error page stays away
  std::vector<std::string> requests;  // of the window, once deferred tasks ran
  // Compared with the app's whole list of opened URLs, not a tail of it, so starting the main
  // window must open nothing.
  std::vector<std::string> opened;
};

class LoadFailureTable : public FailuresTest,
                         public ::testing::WithParamInterface<LoadFailureCase> {};

TEST_P(LoadFailureTable, ShowsTheScreenForTheFailure) {
  const LoadFailureCase& row = GetParam();
  started_main();
  // Requests made while the window started are counted here, so that the check below sees just
  // what the failure added.
  const size_t before = window("main").requests().size();
  EXPECT_EQ(app.fire_load_failed("main", parse(row.url), {.kind = row.kind, .message = "boom"}),
            row.handled);
  // The screen is shown by a deferred task; without this step the rows that expect one would find
  // no request.
  app.run_pending_tasks();
  const auto requests = window("main").requests();
  // The round brackets matter: with braces the vector would hold the two iterators instead of the
  // requests between them.
  EXPECT_EQ(std::vector(requests.begin() + static_cast<long>(before), requests.end()),
            row.requests);
  EXPECT_EQ(app.opened_urls(), row.opened);
}

// A failed product page hands its path, query and fragment to the screen as one escaped value, so
// the ? and # of /dashboard/carriers?view=find#top arrive as %3F and %23 and do not break up the
// screen's own query. A service host passes on the reason alone. A failed boot page gets no
// screen, since the screen is that same page.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadFailureTable,
    ::testing::Values(
        LoadFailureCase{"ProductOffline",
                        LoadFailureKind::Network,
                        product("/dashboard/carriers?view=find#top"),
                        true,
                        {screen("reason=offline&path=%2Fdashboard%2Fcarriers%3Fview%3Dfind%23top")},
                        {}},
        LoadFailureCase{"ServiceHostInsecure",
                        LoadFailureKind::Insecure,
                        "https://auth.ostrel.com/login",
                        true,
                        {screen("reason=insecure")},
                        {}},
        // Asked for before its frame was known: the top frame never shows it.
        LoadFailureCase{"ForeignPageGoesToTheBrowser",
                        LoadFailureKind::Network,
                        "https://maps.example/route",
                        true,
                        {},
                        {"https://maps.example/route"}},
        LoadFailureCase{"OtherFailureKeepsTheEnginePage",
                        LoadFailureKind::Other,
                        product("/dashboard"),
                        false,
                        {},
                        {}},
        LoadFailureCase{"BootPageItself",
                        LoadFailureKind::Network,
                        "ostrelshell://localhost/index.html?path=%2F",
                        false,
                        {},
                        {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FailuresTest, LoadFailureLogsWhatItShows) {
  started_main();
  app.fire_load_failed("main", parse(product("/dashboard")),
                       {.kind = LoadFailureKind::Network, .message = "Connection refused"});
  // The engine's message ends the warning, and the line is there before any deferred task has run.
  EXPECT_EQ(app.logs().back(),
            warn("a page failed to load, showing the offline screen: Connection refused"));
}

TEST(WebProcessEnds, OnlyAnEndWithinThirtySecondsOfTheLastCountsAsRepeated) {
  WebProcessEnds ends;
  const auto start = Clock::time_point{} + 1h;
  EXPECT_FALSE(ends.note_end("main", start));
  EXPECT_TRUE(ends.note_end("main", start + 29s));
  // This end comes 59 s after the start, which is exactly 30 s after the last one at 29 s.
  EXPECT_FALSE(ends.note_end("main", start + 29s + 30s)) << "exactly 30 s is not within";
  EXPECT_FALSE(ends.note_end("dashboard", start + 60s)) << "windows count apart";
  // Main last ended at 59 s, so this end is 1 s later and repeated: an end that was not itself a
  // repeat is still noted as the last.
  EXPECT_TRUE(ends.note_end("main", start + 60s));
}

TEST_F(FailuresTest, CrashReloadsOnceThenShowsTheCrashScreen) {
  auto& main = started_main();
  const auto page = parse(product("/dashboard?x=1"));
  const size_t before = main.requests().size();
  // The clock stands still between these two calls, so the second end comes 0 s after the first
  // and counts as repeated.
  app.fire_web_process_ended("main", page);
  app.fire_web_process_ended("main", page);
  // Thirty seconds later an end is a first one again.
  now += WebProcessEnds::kRepeatWindow;
  // The gap since the second end is exactly the length of the window, which no longer counts as
  // within, so the page is reloaded again.
  app.fire_web_process_ended("main", page);
  app.run_pending_tasks();
  const auto requests = main.requests();
  EXPECT_THAT(std::vector(requests.begin() + static_cast<long>(before), requests.end()),
              ElementsAre("reload", "reload", screen("reason=crashed&path=%2Fdashboard%3Fx%3D1")))
      << "the crash screen's navigation is deferred, the reloads are not";
  const auto reloading =
      warn("the web content process of window main ended unexpectedly; reloading the page");
  EXPECT_THAT(app.logs(),
              ElementsAre(reloading,
                          warn("the web content process of window main ended again within 30 s; "
                               "showing the crash screen"),
                          reloading));
}

struct FrameCase {
  const char* name;
  Frame frame;
  std::string url;
  NavigationVerdict verdict;
  std::vector<std::string> opened;
  // Empty demands that no warning is logged at all; a value must be the one and only warning.
  std::optional<std::string> warning;
};

class FrameTable : public FailuresTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameTable, DecidesByFrame) {
  const FrameCase& row = GetParam();
  started_main();
  EXPECT_EQ(app.request_navigation("main", parse(row.url), row.frame), row.verdict);
  EXPECT_EQ(app.opened_urls(), row.opened);
  std::vector<std::string> warnings;
  // Keeps warnings alone, so a row need not list lines of other levels.
  for (const auto& line : app.logs()) {
    if (line.level == platform::log::Level::Warn) warnings.push_back(line.message);
  }
  EXPECT_EQ(warnings, row.warning ? std::vector{*row.warning} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameTable,
    ::testing::Values(
        FrameCase{"SubForeignHttp",
                  Frame::Sub,
                  "http://localhost:9/challenge",
                  NavigationVerdict::Allow,
                  {},
                  {}},
        FrameCase{"SubForeignHttps",
                  Frame::Sub,
                  "https://maps.example/embed",
                  NavigationVerdict::Allow,
                  {},
                  {}},
        FrameCase{"SubData", Frame::Sub, "data:text/html,hi", NavigationVerdict::Allow, {}, {}},
        FrameCase{
            "SubBlob", Frame::Sub, "blob:https://maps.example/1", NavigationVerdict::Allow, {}, {}},
        FrameCase{
            "SubAboutWithFragment", Frame::Sub, "about:blank#x", NavigationVerdict::Allow, {}, {}},
        FrameCase{"SubMailto",
                  Frame::Sub,
                  "mailto:a@example.com",
                  NavigationVerdict::Refuse,
                  {},
                  "blocked navigation with scheme mailto"},
        FrameCase{"SubFtp",
                  Frame::Sub,
                  "ftp://example.com/x",
                  NavigationVerdict::Refuse,
                  {},
                  "blocked navigation with scheme ftp"},
        FrameCase{"TopForeign",
                  Frame::Top,
                  "https://maps.example/route",
                  NavigationVerdict::Refuse,
                  {"https://maps.example/route"},
                  {}},
        FrameCase{"UnknownForeignWaitsForTheResponse",
                  Frame::Unknown,
                  "https://maps.example/route",
                  NavigationVerdict::DecideOnResponse,
                  {},
                  {}},
        FrameCase{"UnknownDataWaitsForTheResponse",
                  Frame::Unknown,
                  "data:text/html,hi",
                  NavigationVerdict::DecideOnResponse,
                  {},
                  {}},
        FrameCase{"UnknownProduct",
                  Frame::Unknown,
                  product("/dashboard"),
                  NavigationVerdict::Allow,
                  {},
                  {}},
        FrameCase{"UnknownMailtoIsTheTopFrames",
                  Frame::Unknown,
                  "mailto:a@example.com",
                  NavigationVerdict::Refuse,
                  {"mailto:a@example.com"},
                  {}},
        FrameCase{"UnknownFtp",
                  Frame::Unknown,
                  "ftp://example.com/x",
                  NavigationVerdict::Refuse,
                  {},
                  "blocked navigation with scheme ftp"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FailuresTest, UnknownDoubledRedirectIsRepairedBeforeAnyRequest) {
  auto& main = started_main();
  const size_t before = main.navigations().size();
  // The path is the same one twice around ",%20", so it is cut to /dashboard and the query x=1 is
  // kept. The doubled address is refused, and a deferred task sends the window to the repaired
  // one.
  EXPECT_EQ(app.request_navigation("main", parse(product("/dashboard,%20/dashboard?x=1")),
                                   Frame::Unknown),
            NavigationVerdict::Refuse);
  app.run_pending_tasks();
  EXPECT_EQ(main.navigations().size(), before + 1);
  EXPECT_EQ(main.navigations().back(), product("/dashboard?x=1"));
}

TEST_F(FailuresTest, NewWindowRequestsThatOpenNothing) {
  auto& main = started_main();
  const size_t before = main.requests().size();
  app.request_new_window("main", parse("about:blank"));
  app.request_new_window("main", parse("about:srcdoc"));
  app.request_new_window("main", parse("https://maps.example/blank"), Frame::Sub);
  app.request_new_window("main", parse(product("/dashboard")), Frame::Sub);
  // Runs what was deferred, so that a late navigation cannot slip past the checks.
  app.run_pending_tasks();
  EXPECT_EQ(main.requests().size(), before);
  EXPECT_THAT(app.opened_urls(), IsEmpty());
}

}  // namespace
}  // namespace ostrel::test
