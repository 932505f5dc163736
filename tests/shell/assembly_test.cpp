/*
 * Runs the shell on the in-memory backend and checks what it registers, what its setup does and
 * how it fails when a step or a facility is missing. The first two tests call handle_second_launch
 * on the fixture's app. The later ones run a builder with a test manifest and then inspect the app
 * that the run left in TestApp::last_built(). That makes the order matter: a prepare hook is
 * handed over before the run, and the app is fetched after it.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "bridge.hpp"
#include "pending_routes.hpp"
#include "recovery.hpp"
#include "shell_fixture.hpp"

namespace ostrel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using SecondLaunchTest = ShellTest;

TEST_F(SecondLaunchTest, BringsTheMainWindowForward) {
  open(default_route());
  // Opening the route may already have left requests on the window, so this is the baseline and
  // the test looks at what is added after it.
  const auto before = window("main").requests();

  handle_second_launch(app, {"ostrel-directory"}, "/home/user");

  auto requests = window("main").requests();
  // This has to be an ASSERT: with a shorter list, begin() + before.size() below would lie past
  // the end.
  ASSERT_EQ(requests.size(), before.size() + 2);
  EXPECT_THAT(std::vector(requests.begin() + before.size(), requests.end()),
              ElementsAre("unminimize", "focus"));
}

TEST_F(SecondLaunchTest, IgnoresItsArgumentsAndTheDashboardWindow) {
  open({"/dashboard", WindowKind::Dashboard});
  const auto before = window("dashboard").requests();

  // The link names a carrier page. If the arguments were routed, the window list, the dashboard's
  // requests, the task queue or the log would change, and the checks below cover all four.
  handle_second_launch(app, {"ostrel-directory", "ostrel://fleet-compass/carriers/80806"}, "/tmp");

  EXPECT_THAT(app.window_labels(), ElementsAre("dashboard"));
  EXPECT_EQ(window("dashboard").requests(), before);
  EXPECT_EQ(app.pending_tasks(), 0u);
  EXPECT_THAT(app.logs(), IsEmpty());
}

// Builds the assembled shell on the in-memory backend, after `prepare` has
// had its say about the new app.
std::shared_ptr<platform::testing::TestApp> build(
    std::function<void(platform::testing::TestApp&)> prepare = nullptr) {
  // The app comes into being inside run(), so the hook must be stored first; once run() returns,
  // setup is over.
  platform::testing::TestApp::before_next_setup(std::move(prepare));
  // A status of 0 does not mean that setup worked: the failing setups further down also pass
  // through here. Callers have to look at setup_result().
  auto status = assemble(environment_for(kLoopback.product, kLoopback.tms)).run(test_manifest());
  EXPECT_EQ(status, 0);
  return platform::testing::TestApp::last_built();
}

// A file that cannot be opened gives an empty string, so a missing log shows up as a failed
// substring check.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(Assembly, RegistersRecordsFacilitiesAndSetupInOrder) {
  const auto log_file = platform::testing::TestApp::log_folder() / "Ostrel Directory.log";
  // Text left by an earlier run would satisfy the check below even if this run logged nothing.
  // Removing a file that does not exist is not an error.
  std::filesystem::remove(log_file);
  auto app = build();
  ASSERT_NE(app, nullptr);
  // The backend started the facilities: the log facility has its file.
  platform::log::info("assembly_test", "after the start");
  EXPECT_THAT(file_text(log_file), ::testing::HasSubstr("after the start"));

  EXPECT_NE(app->state().try_get<NotifyLimiter>(), nullptr);
  EXPECT_NE(app->state().try_get<ExternalOpenThrottle>(), nullptr);
  EXPECT_TRUE(app->command_handler()) << "the bridge's handler";
  EXPECT_EQ(app->third_party_cookies(), platform::ThirdPartyCookies::Accept);
  EXPECT_NE(app->state().try_get<PendingRoutes>(), nullptr);
  EXPECT_NE(app->state().try_get<WebProcessEnds>(), nullptr);

  const auto& facilities = app->facilities();
  // index() is the position of the held alternative in the facility variant, so one list checks
  // both which facilities were registered and in which order.
  std::vector<std::size_t> kinds;
  for (const auto& facility : facilities) kinds.push_back(facility.index());
  EXPECT_THAT(kinds, ElementsAre(0u, 1u, 2u, 3u, 4u))
      << "single instance, deep link, notification, URL opener, log";
  // The EXPECT above does not stop the test, and facilities[0] and facilities[4] below need all
  // five entries.
  ASSERT_EQ(kinds.size(), 5u);
  EXPECT_TRUE(std::get<platform::SingleInstance>(facilities[0]).on_second_launch);
  const auto& log = std::get<platform::Log>(facilities[4]).settings;
  EXPECT_EQ(log.threshold, platform::log::Level::Info);
  EXPECT_EQ(log.file_name, "Ostrel Directory.log");
  EXPECT_EQ(log.max_file_bytes, 40000u);

  // The setup hook ran and opened the default route in the main window.
  ASSERT_TRUE(app->setup_result().has_value());
  // Two layers are checked here: the optional tells whether the hook ran at all, and the status
  // inside it whether the hook succeeded.
  EXPECT_TRUE(app->setup_result()->has_value());
  ASSERT_EQ(app->created_windows().size(), 1u);
  EXPECT_EQ(app->created_windows()[0].label, "main");
  // The route travels as one query value, so its own separators are escaped:
  // /dashboard/carriers?view=find has / as %2F, ? as %3F and = as %3D.
  EXPECT_EQ(app->created_windows()[0].url, "index.html?path=%2Fdashboard%2Fcarriers%3Fview%3Dfind");

  // The single-instance facility carries the second-launch callback, and
  // the desktop's activation brings the main window forward the same way.
  const auto before = app->window("main")->requests().size();
  app->fire_second_launch({"ostrel-directory"}, "/");
  // The two requests match the un-minimise and focus pair tested above. The activation adds two
  // more, and as the baseline stays the same the next count is +4.
  EXPECT_EQ(app->window("main")->requests().size(), before + 2);
  app->fire_activate();
  EXPECT_EQ(app->window("main")->requests().size(), before + 4);
}

TEST(Assembly, SetupInstallsTheMenuAndListenersThenOpensTheLaunchRoute) {
  auto app = build([](platform::testing::TestApp& app) {
    // Two launch links are given, yet one window opens, for the first of them; the second would
    // have asked for the dashboard.
    app.set_launch_urls(std::vector<url::Url>{parse("ostrel://fleet-compass/carriers/80806"),
                                              parse("ostrel://fleet-compass/dashboard")});
  });
  const auto menus = app->menus();
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0].submenus.back().title, "_Go");
  ASSERT_THAT(app->window_labels(), ElementsAre("main"));
  // The return path is escaped twice, once as the value of returnUrl and once more with the whole
  // route. A slash becomes %2F, and then its percent sign turns that into %252F.
  EXPECT_EQ(app->created_windows()[0].url,
            "index.html?path=%2Fdashboard%3Fnext%3Dcarrier%26returnUrl%3D%252Fdirectory%252F"
            "trucking-companies%252Fcarrier-usdot-80806");

  // The listeners are in place: a menu event and a delivered link each open
  // their window.
  app->fire_menu_event("go-dashboard");
  EXPECT_THAT(app->window_labels(), ElementsAre("dashboard", "main"));
  // With the dashboard closed, the delivered link has to build a window, so back() holds the
  // settings made for that link.
  app->close_window("dashboard");
  app->deliver_deep_links({parse("ostrel://fleet-compass/dashboard/carriers/5")});
  EXPECT_EQ(app->created_windows().back().url, "index.html?path=%2Fdashboard%2Fcarriers%2F5");
}

TEST(Assembly, SetupFailsWithTheFirstFailingStep) {
  struct Case {
    const char* name;
    std::function<void(platform::testing::TestApp&)> prepare;
    std::string error;
  };
  // Each case breaks one step and leaves the others working. The step's message must come back
  // unchanged as the setup result, with no window left open.
  const Case cases[] = {
      {"menu not installed", [](auto& app) { app.fail_set_menu("no menu bar"); }, "no menu bar"},
      {"launch links unreadable",
       [](auto& app) { app.set_launch_urls(platform::fail("launch arguments unreadable")); },
       "launch arguments unreadable"},
      {"first window not built", [](auto& app) { app.fail_create_window("no display connection"); },
       "no display connection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = build(c.prepare);
    // The next line dereferences the result, which is empty if the hook never ran.
    ASSERT_TRUE(app->setup_result().has_value());
    EXPECT_EQ(*app->setup_result(), std::unexpected(c.error));
    EXPECT_THAT(app->window_labels(), IsEmpty());
  }
}

// A shell put together like the assembly's but without one of the
// facilities its code calls: the backend refuses that facility's calls, as
// the real one does, and the shell fails where it needs it.
enum class LeftOut { DeepLink, Notification, UrlOpener };

std::shared_ptr<platform::testing::TestApp> build_without(LeftOut left_out) {
  const Shell shell = make_shell(environment_for(kLoopback.product, kLoopback.tms));
  platform::Builder builder;
  // The handler and the setup hook each capture the shell by value, because the app is used after
  // this function returns and a reference to the local would dangle.
  builder.command_handler([shell](platform::App& app, const platform::CommandCall& call) {
    return handle_command(shell, app, call);
  });
  if (left_out != LeftOut::DeepLink) builder.facility(platform::DeepLink{});
  if (left_out != LeftOut::Notification) builder.facility(platform::Notification{});
  if (left_out != LeftOut::UrlOpener) builder.facility(platform::UrlOpener{});
  builder.setup([shell](platform::App& app) { return setup(shell, app); });
  platform::Manifest manifest = test_manifest();
  // Calls must pass the permission check to reach the handler at all, so that the notification
  // case meets the missing facility and not a refusal by the manifest.
  manifest.capabilities = {{.identifier = "native-commands",
                            .windows = {"main"},
                            .url_patterns = {std::string(kLoopback.product) + "/*"},
                            .permissions = {"allow-native-notify"}}};
  EXPECT_EQ(builder.run(manifest), 0);
  return platform::testing::TestApp::last_built();
}

// A missing deep-link facility stops setup itself. Without the other two, setup succeeds and the
// failure appears at the first use.
TEST(Assembly, AShellThatForgetsAFacilityFails) {
  {
    SCOPED_TRACE("deep links");
    auto app = build_without(LeftOut::DeepLink);
    EXPECT_EQ(app->setup_result(),
              platform::Status(platform::fail("the deep-link facility is not enabled")));
    EXPECT_THAT(app->window_labels(), IsEmpty());
  }
  {
    SCOPED_TRACE("URL opener");
    auto app = build_without(LeftOut::UrlOpener);
    ASSERT_EQ(app->setup_result(), platform::Status());
    // Start-up lines are dropped so that the last line read below comes from the navigation.
    app->clear_logs();
    // The window refuses the external page even though the link could not be handed on; the
    // failure is reported in the log alone.
    EXPECT_EQ(app->request_navigation("main", parse("https://example.com/")),
              platform::NavigationVerdict::Refuse);
    EXPECT_THAT(app->opened_urls(), IsEmpty());
    EXPECT_EQ(app->logs().back(),
              warn("could not open an external link: the URL opener facility is not enabled"));
  }
  {
    SCOPED_TRACE("notifications");
    auto app = build_without(LeftOut::Notification);
    ASSERT_EQ(app->setup_result(), platform::Status());
    auto reply = app->invoke("main", parse(product("/dashboard")), "native_notify",
                             R"({"request":{"title":"Load booked"}})");
    ASSERT_TRUE(reply.has_value());
    // The call is still answered: the outer optional holds a reply, and that reply is a rejection
    // with the facility's error in it.
    EXPECT_EQ(*reply, platform::CommandResult(std::unexpected(nlohmann::ordered_json(
                          "notification could not be shown: the notification facility is not "
                          "enabled"))));
    EXPECT_THAT(app->notifications(), IsEmpty());
  }
}

}  // namespace
}  // namespace ostrel::test
