// Shared records under real contention. These also run in the
// ThreadSanitizer build.

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>
#include <vector>

#include "shell_fixture.hpp"
#include "window_navigation.hpp"

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

constexpr int kThreads = 8;

// Runs `body(i)` on kThreads threads released together.
template <class Body>
void race(Body body) {
  std::latch start(kThreads);
  std::vector<std::jthread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      body(i);
    });
  }
}

TEST(ThrottleConcurrency, OneAdmissionPerGapAmongSimultaneousCallers) {
  ExternalOpenThrottle throttle;
  const Clock::time_point start = Clock::time_point{} + 1000h;
  for (int gap = 0; gap < 5; ++gap) {
    std::atomic<int> admitted = 0;
    // Every caller reads a time inside this gap, some later than others.
    race([&](int i) {
      if (throttle.admit(start + gap * 2s + i * 100ms)) ++admitted;
    });
    EXPECT_EQ(admitted.load(), 1) << "gap " << gap;
  }
}

TEST_F(ShellTest, ConcurrentExternalLinksOpenOnce) {
  started_main();
  race([&](int i) {
    decide_navigation(shell, app, "main", parse("https://site" + std::to_string(i) + ".example/"));
  });
  EXPECT_EQ(app.opened_urls().size(), 1u);
  int dropped = 0;
  for (const auto& line : app.logs()) {
    dropped += line.message.starts_with("dropped a rapid external open for host Some(");
  }
  EXPECT_EQ(dropped, kThreads - 1);
}

// A route asked for while the window's first page load starts is either
// held and released by the load, or applied at once: exactly one of the two.
TEST(PendingRoutesConcurrency, RouteRacingTheFirstLoadIsNeverLost) {
  for (int round = 0; round < 50; ++round) {
    const Shell shell = make_shell(environment_for(kLoopback.product, kLoopback.tms));
    platform::testing::TestApp app{test_manifest()};
    ASSERT_TRUE(open_route(shell, app, {"/dashboard", WindowKind::Dashboard}).has_value());
    std::latch start(2);
    std::jthread route([&] {
      start.arrive_and_wait();
      EXPECT_TRUE(
          open_route(shell, app, {"/dashboard/carriers", WindowKind::Dashboard}).has_value());
    });
    std::jthread load([&] {
      start.arrive_and_wait();
      app.fire_page_load("dashboard", boot_page_url("/dashboard"),
                         platform::PageLoadEvent::Started);
    });
    route.join();
    load.join();
    app.run_pending_tasks();
    const auto navigations = app.window("dashboard")->navigations();
    ASSERT_EQ(navigations.size(), 1u) << "round " << round;
    EXPECT_TRUE(navigations[0] == product("/dashboard/carriers") ||
                navigations[0] == boot_page_url("/dashboard/carriers").href())
        << navigations[0];
  }
}

// Calls from many pages at once, through the command channel into the
// assembled shell: the limit holds and every call is answered once.
TEST(NotifyConcurrency, SimultaneousCallsShareFiveSlots) {
  platform::Manifest manifest = test_manifest();
  manifest.capabilities = {{.identifier = "native-commands",
                            .windows = {"main"},
                            .packaged_pages = false,
                            .url_patterns = {std::string(kLoopback.product) + "/*"},
                            .permissions = {"allow-native-notify"}}};
  ASSERT_EQ(assemble(environment_for(kLoopback.product, kLoopback.tms)).run(manifest), 0);
  auto app = platform::testing::TestApp::last_built();
  const url::Url page = parse(product("/dashboard"));
  std::atomic<int> shown = 0;
  std::atomic<int> limited = 0;
  race([&](int) {
    for (int call = 0; call < 3; ++call) {
      auto reply = app->invoke("main", page, "native_notify", R"({"request":{"title":"t"}})");
      ASSERT_TRUE(reply && reply->has_value());
      ++((*reply)->at("shown").get<bool>() ? shown : limited);
    }
  });
  EXPECT_EQ(shown, 5);
  EXPECT_EQ(limited, kThreads * 3 - 5);
  EXPECT_EQ(app->notifications().size(), 5u);
}

}  // namespace
}  // namespace ostrel::test
