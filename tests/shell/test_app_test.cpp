// The in-memory backend's own promises that the shell tests lean on: events
// reach the registered listeners with the app, spawned tasks wait for the
// test, and injected failures come back as the platform's error texts.

#include <string>
#include <vector>

#include "shell_fixture.hpp"

namespace ostrel::test {
namespace {

using platform::testing::TestApp;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The first two deliveries come before any listener is registered. The final check on seen lists
// its whole contents, so it also shows that those early events were dropped and not kept for a
// later listener.
TEST(TestApp, DeliversEventsToTheRegisteredListeners) {
  TestApp app{test_manifest()};
  app.fire_menu_event("ignored: nobody listens yet");
  app.deliver_deep_links({parse("ostrel://fleet-compass/dashboard")});

  std::vector<std::string> seen;
  app.on_menu_event([&](platform::App& from, std::string_view id) {
    // Compares addresses, so a listener handed some other app object would fail here.
    EXPECT_EQ(&from, &app);
    seen.push_back("menu " + std::string(id));
  });
  app.on_deep_link_urls([&](platform::App&, const std::vector<url::Url>& urls) {
    for (const auto& link : urls) seen.push_back("link " + std::string(link.href()));
  });
  app.fire_menu_event("go-dashboard");
  app.deliver_deep_links({parse("ostrel://load/7"), parse("ostrel://open?path=%2F")});
  EXPECT_THAT(seen, ElementsAre("menu go-dashboard", "link ostrel://load/7",
                                "link ostrel://open?path=%2F"));

  // Window settings carry a relative boot page location, and the window tests resolve it against
  // this root to get the absolute URL.
  EXPECT_EQ(app.asset_root().href(), "ostrelshell://localhost/");
}

TEST(TestApp, SpawnedTasksRunOnlyWhenTheTestSaysSo) {
  TestApp app{test_manifest()};
  std::vector<int> ran;
  app.spawn([&] {
    ran.push_back(1);
    app.spawn([&] { ran.push_back(2); });
  });
  EXPECT_THAT(ran, IsEmpty());
  // The count returned is the number of tasks run. By the end of this call the inner task is
  // queued too, but it is left alone, so a task that keeps spawning others cannot hold one call
  // forever.
  EXPECT_EQ(app.run_pending_tasks(), 1u);
  EXPECT_THAT(ran, ElementsAre(1)) << "a task spawned by a task waits for the next call";
  EXPECT_EQ(app.run_pending_tasks(), 1u);
  EXPECT_THAT(ran, ElementsAre(1, 2));
}

TEST(TestApp, InjectedFailuresAreReturnedAndNothingIsRecorded) {
  TestApp app{test_manifest()};
  // Without started facilities the calls below would fail with the "not enabled" errors, not with
  // the injected ones.
  ASSERT_TRUE(app.start_facilities(shell_facilities()).has_value());
  app.fail_open_url("no handler");
  app.fail_show_notification("no notification service");
  app.set_launch_urls(platform::fail("unreadable"));
  EXPECT_EQ(app.open_url("https://example.com/"), platform::fail("no handler"));
  std::vector<platform::Status> shown;
  // Both notifications report through this callback, so shown gathers their outcomes in order.
  auto record = [&shown](platform::Status status) { shown.push_back(std::move(status)); };
  app.show_notification("t", "b", nullptr, record);
  EXPECT_THAT(shown, IsEmpty()) << "the answer comes after the call returned";
  app.run_pending_tasks();
  EXPECT_THAT(shown, ElementsAre(platform::Status(platform::fail("no notification service"))));
  EXPECT_EQ(app.deep_link_launch_urls(), platform::fail("unreadable"));
  EXPECT_THAT(app.opened_urls(), IsEmpty());
  EXPECT_THAT(app.notifications(), IsEmpty());

  // Passing nullopt takes the injected failure away, so the same calls now succeed and are
  // recorded.
  app.fail_open_url(std::nullopt);
  app.fail_show_notification(std::nullopt);
  EXPECT_TRUE(app.open_url("tel:+1-555-0100").has_value());
  int clicks = 0;
  app.show_notification(
      "Load booked", "", [&clicks] { ++clicks; }, record);
  app.run_pending_tasks();
  // The first entry is still the earlier failure; only the last one belongs to this notification.
  EXPECT_TRUE(shown.back().has_value());
  EXPECT_THAT(app.opened_urls(), ElementsAre("tel:+1-555-0100"));
  EXPECT_THAT(app.notifications(), ElementsAre(TestApp::ShownNotification{"Load booked", ""}));
  // The failed notification was never recorded and took no slot, so index 0 is "Load booked".
  app.click_notification(0);
  EXPECT_EQ(clicks, 1);
}

// As the real backend does: the calls of a facility that was not started
// fail, and starting one enables that one only.
TEST(TestApp, RefusesTheCallsOfFacilitiesThatWereNotStarted) {
  TestApp app{test_manifest()};
  // Makes one call to each of three facilities and returns the errors in call order. A call that
  // succeeds adds nothing, so the result names the facilities that are still off.
  const auto refusals = [&app] {
    std::vector<std::string> errors;
    if (auto opened = app.open_url("https://example.com/"); !opened) {
      errors.push_back(opened.error());
    }
    if (auto links = app.deep_link_launch_urls(); !links) errors.push_back(links.error());
    app.show_notification("t", "", nullptr, [&errors](platform::Status shown) {
      if (!shown) errors.push_back(shown.error());
    });
    // The notification's answer comes from a task that writes to the local errors, so the queue
    // has to be drained before the lambda returns.
    app.run_pending_tasks();
    return errors;
  };
  EXPECT_THAT(refusals(), ElementsAre("the URL opener facility is not enabled",
                                      "the deep-link facility is not enabled",
                                      "the notification facility is not enabled"));
  ASSERT_TRUE(app.start_facilities({platform::UrlOpener{}}).has_value());
  EXPECT_THAT(refusals(), ElementsAre("the deep-link facility is not enabled",
                                      "the notification facility is not enabled"));
  // One entry after two rounds: the refused call of the first round left no record.
  EXPECT_THAT(app.opened_urls(), ElementsAre("https://example.com/"));
}

TEST(TestApp, CapturesLogRecordsOfEveryLevel) {
  // The log calls below name no app, yet their records turn up in this one, in call order and with
  // the debug level kept.
  TestApp app{test_manifest()};
  platform::log::debug("a::b", "routine");
  platform::log::error("c", "broken");
  EXPECT_THAT(
      app.logs(),
      ElementsAre(platform::testing::LogLine{platform::log::Level::Debug, "a::b", "routine"},
                  platform::testing::LogLine{platform::log::Level::Error, "c", "broken"}));
}

}  // namespace
}  // namespace ostrel::test
