/*
 * Checks how routes turn into windows and navigations, with the shell and the in-memory app that
 * ShellTest provides. A test opens routes and fires page loads or requests by hand, then reads
 * back what the app recorded: windows, navigations, focus requests, opened URLs and log lines. A
 * window is created on the boot page, and routes that reach it before its label has seen a load
 * start are held; after that they navigate at once to the product URL. Held routes and the
 * deferred helpers go through the app's task queue, so their effect shows only after
 * run_pending_tasks.
 */
#include <string>
#include <vector>

#include "bridge.hpp"
#include "shell_fixture.hpp"
#include "window_navigation.hpp"

namespace ostrel::test {
namespace {

using platform::PageLoadEvent;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using WindowsTest = ShellTest;

// Absolute form of the boot page URL, as navigations record it; the settings of a new window hold
// the relative form.
std::string boot(std::string_view path) { return std::string(boot_page_url(path).href()); }

// What a window records, in this order, when a route brings it forward. A route that also
// navigates puts its own entry before these.
const std::vector<std::string> kFocused = {"unminimize", "show", "focus"};

TEST_F(WindowsTest, FirstRouteCreatesTheMainWindowOnTheBootPage) {
  open(default_route());

  auto created = app.created_windows();
  ASSERT_EQ(created.size(), 1u);
  const auto& settings = created[0];
  EXPECT_EQ(settings.label, "main");
  EXPECT_EQ(settings.title, "Ostrel Directory");
  EXPECT_EQ(settings.inner_size.width, 1280);
  EXPECT_EQ(settings.inner_size.height, 860);
  ASSERT_TRUE(settings.min_inner_size.has_value());
  EXPECT_EQ(settings.min_inner_size->width, 390);
  EXPECT_EQ(settings.min_inner_size->height, 640);
  EXPECT_EQ(settings.url, "index.html?path=%2Fdashboard%2Fcarriers%3Fview%3Dfind");
  EXPECT_EQ(settings.initialization_script, bridge_script(shell.environment.product_origin));
  EXPECT_TRUE(settings.handlers.on_navigation && settings.handlers.on_new_window &&
              settings.handlers.on_page_load);
  // The relative location and the absolute boot page URL name the same page.
  auto resolved = url::Url::parse(settings.url, &app.asset_root());
  ASSERT_TRUE(resolved.has_value()) << resolved.error();
  EXPECT_EQ(resolved->href(), boot("/dashboard/carriers?view=find"));
  // A window that was just created is brought forward by the same three requests as one that
  // already existed.
  EXPECT_EQ(window("main").requests(), kFocused);
}

TEST_F(WindowsTest, DashboardRouteCreatesASecondWindowAndLeavesMainAlone) {
  open(default_route());
  open({"/dashboard", WindowKind::Dashboard});

  // The dashboard is listed first although main was opened first, so labels are not in creation
  // order. The list of created windows is, and its last entry is the newest.
  EXPECT_THAT(app.window_labels(), ElementsAre("dashboard", "main"));
  EXPECT_EQ(app.created_windows().back().title, "Ostrel Directory Dashboard");
  EXPECT_EQ(app.created_windows().back().url, "index.html?path=%2Fdashboard");
  // These three requests date from main's own creation; a fourth would mean that opening the
  // dashboard had touched it.
  EXPECT_EQ(window("main").requests(), kFocused);
}

TEST_F(WindowsTest, RoutesBeforeTheFirstLoadAreHeldAndOnlyTheLastIsAppliedOnce) {
  // This route creates the window. The next two find it not yet started, and the third replaces
  // the second as the held route.
  open({"/dashboard", WindowKind::Dashboard});
  open({"/dashboard/carriers", WindowKind::Dashboard});
  open({"/dashboard/carriers?view=watched", WindowKind::Dashboard});
  auto& dashboard = window("dashboard");
  // Held routes bring the window forward but do not move it yet.
  EXPECT_THAT(dashboard.navigations(), IsEmpty());
  // Three opens with three requests each make nine: holding a route does not hold back the focus.
  EXPECT_EQ(dashboard.requests().size(), 3 * kFocused.size());
  EXPECT_EQ(app.pending_tasks(), 0u);

  app.fire_page_load("dashboard", boot_page_url("/dashboard"), PageLoadEvent::Started);
  EXPECT_THAT(dashboard.navigations(), IsEmpty()) << "the held route is applied later";
  // One task, not two: the replaced /dashboard/carriers route was never queued. The held route is
  // applied as a boot page URL, unlike a route opened on a started window, which goes to the
  // product URL.
  EXPECT_EQ(app.run_pending_tasks(), 1u);
  EXPECT_THAT(dashboard.navigations(), ElementsAre(boot("/dashboard/carriers?view=watched")));

  // The navigation it caused starts another load, which finds nothing held.
  app.fire_page_load("dashboard", boot_page_url("/dashboard/carriers?view=watched"),
                     PageLoadEvent::Started);
  app.fire_page_load("dashboard", parse("https://ostrel.com/dashboard"), PageLoadEvent::Finished);
  EXPECT_EQ(app.run_pending_tasks(), 0u);
  EXPECT_EQ(dashboard.navigations().size(), 1u);
  // Only the origin of a loaded page is logged; its path and query stay out of the log.
  EXPECT_THAT(app.logs(), ElementsAre(debug("page load Started ostrelshell://localhost"),
                                      debug("page load Started ostrelshell://localhost"),
                                      debug("page load Finished https://ostrel.com")));
}

TEST_F(WindowsTest, StartedWindowGoesStraightToTheProductUrl) {
  auto& main = started_main();
  // The creation in started_main has already left requests, so the new ones are taken from this
  // offset on.
  const auto before = main.requests().size();

  open({"/directory/trucking-companies/carrier-usdot-80806", WindowKind::Directory});

  auto requests = main.requests();
  std::vector<std::string> added(requests.begin() + before, requests.end());
  // The navigation has to come first, because a window whose navigation fails must not be brought
  // forward.
  EXPECT_THAT(added, ElementsAre("navigate " + product("/directory/trucking-companies/"
                                                       "carrier-usdot-80806"),
                                 "unminimize", "show", "focus"));
  // Nothing was held: a later load start sends the window nowhere.
  app.fire_page_load("main", parse("https://ostrel.com/"), PageLoadEvent::Started);
  EXPECT_EQ(app.pending_tasks(), 0u);
}

// Being started belongs to the label, not to the window object. The second main window has seen no
// load start of its own, yet /dashboard navigates it at once and leaves no task.
TEST_F(WindowsTest, LabelStaysStartedAfterItsWindowCloses) {
  started_main();
  app.close_window("main");

  open(default_route());  // created again, on the boot page
  EXPECT_THAT(window("main").navigations(), IsEmpty());
  open({"/dashboard", WindowKind::Directory});  // applied at once, not held
  EXPECT_THAT(window("main").navigations(), ElementsAre(product("/dashboard")));
  EXPECT_EQ(app.pending_tasks(), 0u);
}

TEST_F(WindowsTest, OpenRouteReturnsPlatformAndParserErrors) {
  app.fail_create_window("no display");
  EXPECT_EQ(open_route(shell, app, default_route()), std::unexpected(std::string("no display")));
  EXPECT_THAT(app.window_labels(), IsEmpty());
  // Without this, the open inside started_main would fail as well.
  app.fail_create_window(std::nullopt);

  auto& main = started_main();
  // Holds a copy of the list, so that it can be compared with the window's requests after the
  // failed open.
  const auto before = main.requests();
  app.fail_navigate("web view gone");
  EXPECT_EQ(open_route(shell, app, {"/dashboard", WindowKind::Directory}),
            std::unexpected(std::string("web view gone")));
  EXPECT_EQ(main.requests(), before) << "a window that did not navigate is not focused";
  app.fail_navigate(std::nullopt);

  // The two slashes start a host, and "[" opens an IPv6 address that is never closed, so the URL
  // parser itself fails before origins can be compared.
  auto bad = open_route(shell, app, {"//[", WindowKind::Directory});
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().starts_with("invalid app path: ")) << bad.error();
  // The parser's own wording is not fixed here, only that some text follows the prefix.
  EXPECT_GT(bad.error().size(), std::string_view("invalid app path: ").size());
  EXPECT_THAT(app.logs(), IsEmpty()) << "open_route leaves logging to its callers";
}

TEST_F(WindowsTest, PathsThatLeaveTheProductOriginAreRefused) {
  const std::string off = "invalid app path: the path leaves the product origin";
  // Four ways off the origin: a host without a scheme, a full URL, backslashes, which URL parsing
  // reads as slashes for http and https, and another scheme.
  for (const char* path : {"//elsewhere.example/x", "https://elsewhere.example/",
                           "\\\\elsewhere.example\\x", "ostrelshell://localhost/index.html"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(app_url(shell.environment.product_origin, path), std::unexpected(off));
  }
  auto& main = started_main();
  const auto before = main.requests();
  EXPECT_EQ(open_route(shell, app, {"//elsewhere.example/x", WindowKind::Directory}),
            std::unexpected(off));
  EXPECT_EQ(main.requests(), before);
  // Dot segments cannot climb above the root: /a/../../b becomes /b, still on the product origin,
  // with query and fragment kept.
  EXPECT_EQ(product("/a/../../b?q#f"), std::string(kLoopback.product) + "/b?q#f");
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. The query is what must follow "index.html?".
struct BootPathCase {
  const char* name;
  const char* path;
  const char* query;
};

void PrintTo(const BootPathCase& c, std::ostream* out) { *out << c.path; }

class BootPageUrlTest : public ::testing::TestWithParam<BootPathCase> {};

TEST_P(BootPageUrlTest, PathIsFormEncodedInBothForms) {
  const auto& param = GetParam();
  EXPECT_EQ(boot_page_url(param.path).href(),
            std::string("ostrelshell://localhost/index.html?") + param.query);

  // Opening a route needs no started facility, so this app starts none. It has no window yet, so
  // the route ends up in the settings of a new one.
  const Shell shell = make_shell(environment_for(kLoopback.product, kLoopback.tms));
  platform::testing::TestApp app{test_manifest()};
  ASSERT_TRUE(open_route(shell, app, {param.path, WindowKind::Directory}).has_value());
  EXPECT_EQ(app.created_windows().at(0).url, std::string("index.html?") + param.query);
}

// A space becomes "+", and bytes outside the kept set become escapes of their UTF-8 form: "ü" is
// the bytes C3 BC, so "%C3%BC". Of the punctuation in the last row "*", "-", "." and "_" stay,
// while "~" turns into "%7E".
INSTANTIATE_TEST_SUITE_P(
    Paths, BootPageUrlTest,
    ::testing::Values(BootPathCase{"Plain", "/directory", "path=%2Fdirectory"},
                      BootPathCase{"Spaces", "/dashboard/carriers?q=big rig co",
                                   "path=%2Fdashboard%2Fcarriers%3Fq%3Dbig+rig+co"},
                      BootPathCase{"NonAscii", "/directory/Łódź ü",
                                   "path=%2Fdirectory%2F%C5%81%C3%B3d%C5%BA+%C3%BC"},
                      BootPathCase{"KeptCharacters", "/a*b-c.d_e~f", "path=%2Fa*b-c.d_e%7Ef"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BootPageUrl, SignInHelpCarriesTheReason) {
  EXPECT_EQ(sign_in_help_url().href(), "ostrelshell://localhost/index.html?reason=browser-sign-in");
}

TEST_F(WindowsTest, NewWindowRequestsNeverOpenAWindow) {
  auto& main = started_main();

  // A product page opens in the window that asked for it, at once and without a task.
  app.request_new_window("main", parse(product("/dashboard/carriers")));
  EXPECT_THAT(main.navigations(), ElementsAre(product("/dashboard/carriers")));

  app.request_new_window("main", parse("https://example.com/carrier"));
  EXPECT_THAT(app.opened_urls(), ElementsAre("https://example.com/carrier"));
  EXPECT_EQ(main.navigations().size(), 1u) << "a foreign page does not move the window";

  app.fail_navigate("web view gone");
  // This host is also opened in place and not passed to the URL opener, so the injected failure
  // shows up as a warning. No window is created as a fallback.
  app.request_new_window("main", parse("https://auth.ostrel.com/login"));
  EXPECT_EQ(app.logs().back(), warn("could not open a new-window request in place: web view gone"));
  EXPECT_THAT(app.window_labels(), ElementsAre("main"));
  EXPECT_EQ(app.run_pending_tasks(), 0u);
}

TEST_F(WindowsTest, NavigationHandlerReturnsThePolicyAnswer) {
  started_main();
  EXPECT_EQ(app.request_navigation("main", parse(product("/dashboard"))),
            platform::NavigationVerdict::Allow);
  EXPECT_EQ(app.request_navigation("main", parse("ftp://example.com/")),
            platform::NavigationVerdict::Refuse);
}

TEST_F(WindowsTest, DeferredActionsLookTheWindowUpWhenTheyRun) {
  auto& main = started_main();
  // Both helpers take a label, not a window, and leave the lookup to the queued task. The tasks
  // run in the order in which they were queued.
  navigate_shell_window(app, "main", parse(product("/dashboard")));
  show_sign_in_help(app, "main");
  EXPECT_THAT(main.navigations(), IsEmpty()) << "both return before navigating";
  app.run_pending_tasks();
  EXPECT_THAT(main.navigations(),
              ElementsAre(product("/dashboard"), std::string(sign_in_help_url().href())));

  // The failure stays in force for both tasks, which gives one warning each. It is not cleared
  // afterwards, so in the last part a task that did reach a window would log a warning.
  app.fail_navigate("web view gone");
  navigate_shell_window(app, "main", parse(product("/dashboard")));
  show_sign_in_help(app, "main");
  app.run_pending_tasks();
  EXPECT_THAT(app.logs(), ElementsAre(warn("could not navigate a shell window: web view gone"),
                                      warn("could not show the sign-in help page: web view gone")));

  // A window closed before its task runs is simply not found.
  app.clear_logs();
  navigate_shell_window(app, "main", parse(product("/dashboard")));
  show_sign_in_help(app, "main");
  navigate_shell_window(app, "dashboard", parse(product("/dashboard")));
  app.close_window("main");
  // All three tasks run and are counted. Two find main closed, the third finds that no dashboard
  // was ever opened, and none of them logs anything.
  EXPECT_EQ(app.run_pending_tasks(), 3u);
  EXPECT_THAT(app.logs(), IsEmpty());
}

}  // namespace
}  // namespace ostrel::test
