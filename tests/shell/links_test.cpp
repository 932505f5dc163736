#include <optional>
#include <string>
#include <vector>

#include "link_dispatch.hpp"
#include "link_reader.hpp"
#include "shell_fixture.hpp"

namespace ostrel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The Directory window goes by the label "main" in the app, as the batch test below shows.
constexpr WindowKind kMain = WindowKind::Directory;
constexpr WindowKind kDashboard = WindowKind::Dashboard;

// The carrier number is appended directly. With "80806" the escaped returnUrl decodes to
// /directory/trucking-companies/carrier-usdot-80806, so the entry page is told where to go next.
const std::string kCarrierEntry =
    "/dashboard?next=carrier&returnUrl=%2Fdirectory%2Ftrucking-companies%2Fcarrier-usdot-";

struct DeepLinkCase {
  const char* link;
  // Empty means that the link must be rejected; the rejection text is compared in that case alone.
  std::optional<Route> route;
  std::string rejection = {};
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing row would be printed as raw bytes instead of its link.
void PrintTo(const DeepLinkCase& c, std::ostream* out) { *out << c.link; }

class RouteForDeepLink : public ::testing::TestWithParam<DeepLinkCase> {};

TEST_P(RouteForDeepLink, GivesTheRouteOrTheRejection) {
  const DeepLinkCase& c = GetParam();
  auto route = route_for_deep_link(c.link);
  if (c.route) {
    // Must be an ASSERT: going on would dereference a result that holds no route. The error is
    // read only when the check fails, which is when there is one.
    ASSERT_TRUE(route.has_value()) << route.error();
    EXPECT_EQ(*route, *c.route);
  } else {
    ASSERT_FALSE(route.has_value()) << route->path;
    EXPECT_EQ(route.error(), c.rejection);
  }
}

const std::string kUnsupported = "unsupported deep link";
// Covers signs, letters, escapes and a ninth digit alike. A number of zeros has the right shape
// and gets its own message instead.
const std::string kDigits = "USDOT number must be 1 to 8 digits";
const std::string kNotDirectory = "not a Ostrel Directory link";
// An empty query or fragment counts too: a bare ? or # at the end is enough to be refused.
const std::string kQuery = "deep link must not carry a query or fragment";
// Any segment starting with a dot falls under this, such as .well, and so does the escaped form
// %2E%2E.
const std::string kDots = "deep link must not contain dot segments";

INSTANTIATE_TEST_SUITE_P(
    Table, RouteForDeepLink,
    ::testing::Values(
        DeepLinkCase{"ostrel://fleet-compass", default_route()},
        DeepLinkCase{"ostrel://fleet-compass/", default_route()},
        DeepLinkCase{"ostrel://fleet-compass/directory", default_route()},
        DeepLinkCase{"ostrel://fleet-compass/dashboard", Route{"/dashboard", kDashboard}},
        DeepLinkCase{"OSTREL://fleet-compass/dashboard", Route{"/dashboard", kDashboard}},
        DeepLinkCase{"ostrel://fleet-compass//dashboard//", Route{"/dashboard", kDashboard}},
        DeepLinkCase{"ostrel://user:pw@fleet-compass:99/dashboard",
                     Route{"/dashboard", kDashboard}},
        DeepLinkCase{"ostrel://fleet-compass/carriers/80806",
                     Route{kCarrierEntry + "80806", kMain}},
        DeepLinkCase{"ostrel://fleet-compass/carriers/0042", Route{kCarrierEntry + "42", kMain}},
        DeepLinkCase{"ostrel://fleet-compass/dashboard/carriers/12345678",
                     Route{"/dashboard/carriers/12345678", kDashboard}},
        DeepLinkCase{"ostrel://fleet-compass/dashboard/carriers/123456789", {}, kDigits},
        DeepLinkCase{
            "ostrel://fleet-compass/dashboard/carriers/0", {}, "USDOT number must be positive"},
        DeepLinkCase{
            "ostrel://fleet-compass/carriers/00000000", {}, "USDOT number must be positive"},
        DeepLinkCase{"ostrel://fleet-compass/carriers/12a", {}, kDigits},
        DeepLinkCase{"ostrel://fleet-compass/carriers/%31", {}, kDigits},
        DeepLinkCase{"ostrel://fleet-compass/carriers/-1", {}, kDigits},
        DeepLinkCase{"ostrel://fleet-compass/carriers", {}, kUnsupported},
        DeepLinkCase{"ostrel://fleet-compass/dashboard/carriers/1/extra", {}, kUnsupported},
        DeepLinkCase{"ostrel://fleet-compass/Dashboard", {}, kUnsupported},
        DeepLinkCase{"ostrel://fleet-compass/dashboard/carrier/1", {}, kUnsupported},
        DeepLinkCase{"ostrel://Fleet-Compass/dashboard", {}, kNotDirectory},
        DeepLinkCase{"ostrel:fleet-compass/dashboard", {}, kNotDirectory},
        DeepLinkCase{"ostrel:///dashboard", {}, kNotDirectory},
        DeepLinkCase{"ostrel://load/7", {}, kNotDirectory},
        DeepLinkCase{"ostrel://fleet-compass/dashboard?", {}, kQuery},
        DeepLinkCase{"ostrel://fleet-compass/dashboard#", {}, kQuery},
        // The query check comes before the dot check.
        DeepLinkCase{"ostrel://fleet-compass/./dashboard?x", {}, kQuery},
        DeepLinkCase{"ostrel://fleet-compass/.well", {}, kDots},
        DeepLinkCase{"ostrel://fleet-compass/dashboard/..", {}, kDots},
        DeepLinkCase{"ostrel://fleet-compass/%2E%2E/dashboard", {}, kDots},
        DeepLinkCase{"https://fleet-compass/dashboard", {}, "deep link scheme must be ostrel"},
        DeepLinkCase{"ostrel://fleet compass/", {}, "invalid deep link: invalid host character"},
        DeepLinkCase{
            "fleet-compass/dashboard", {}, "invalid deep link: relative URL without a base"}));

struct TmsCase {
  const char* link;
  // The opened URL's path and query on the TMS origin, or the rejection.
  std::optional<std::string> opened;
  // Given without the "ignored a deep link: " prefix, which the test adds.
  std::string rejection = {};
};

void PrintTo(const TmsCase& c, std::ostream* out) { *out << c.link; }

// Each row gets a fixture of its own and with it an unused throttle, so one row's forward cannot
// hold back the next.
class ForwardTmsLink : public ShellTest, public ::testing::WithParamInterface<TmsCase> {};

// Builds the expected line with the target of the link code, so the comparison covers level,
// target and message together.
platform::testing::LogLine links_log(platform::log::Level level, std::string message) {
  return {level, std::string(kLinksLogTarget), std::move(message)};
}

TEST_P(ForwardTmsLink, OpensTheTmsPageOrLogsWhy) {
  const TmsCase& c = GetParam();
  forward_tms_link(shell, app, c.link);
  if (c.opened) {
    // The fixture starts with the loopback origins unless told otherwise, hence kLoopback here.
    EXPECT_THAT(app.opened_urls(), ElementsAre(std::string(kLoopback.tms) + *c.opened));
    EXPECT_THAT(app.logs(), ElementsAre(links_log(platform::log::Level::Info,
                                                  "forwarded a TMS link to the browser")));
  } else {
    EXPECT_THAT(app.opened_urls(), IsEmpty());
    EXPECT_THAT(app.logs(), ElementsAre(links_log(platform::log::Level::Warn,
                                                  "ignored a deep link: " + c.rejection)));
    // A rejected link spends nothing of the throttle.
    EXPECT_TRUE(shell.external_opens->admit(now));
  }
}

// Letters, digits, "_" and "-" make up the accepted IDs below; a dot, an escaped space, a second
// segment or no segment at all is refused.
const std::string kOneId = "load link must contain one plain ID";
const std::string kNoPath = "open link must contain a path";
const std::string kShape = "TMS path must be one same-origin path";

// For load links, empty segments are dropped and query and fragment are ignored. For open links
// the first parameter named exactly "path" counts, and its value is decoded before its shape is
// checked, so %2F%2Felsewhere is refused just like //elsewhere, which would name another host.
// Backslashes, control characters and a full URL inside the value are refused as well. A decoded ?
// starts a real query: /a%3Fb%3D1 opens /a?b=1.
INSTANTIATE_TEST_SUITE_P(
    Table, ForwardTmsLink,
    ::testing::Values(
        TmsCase{"ostrel://load/ABC_12-x", "/dispatch/orders/ABC_12-x"},
        TmsCase{"ostrel://load//ABC//", "/dispatch/orders/ABC"},
        TmsCase{"ostrel://load/7?ignored=1#too", "/dispatch/orders/7"},
        TmsCase{"ostrel://load/A/B", {}, kOneId}, TmsCase{"ostrel://load", {}, kOneId},
        TmsCase{"ostrel://load/", {}, kOneId}, TmsCase{"ostrel://load/A%20B", {}, kOneId},
        TmsCase{"ostrel://load/A.B", {}, kOneId},
        TmsCase{"ostrel://open?path=%2Fdispatch%2Fboard", "/dispatch/board"},
        TmsCase{"ostrel://open/ignored?path=/dispatch/board#x", "/dispatch/board"},
        TmsCase{"ostrel://open?path=/a&path=/b", "/a"},
        TmsCase{"ostrel://open?&x=1&&path=/a", "/a"}, TmsCase{"ostrel://open?path=/", "/"},
        // "+" decodes to a space, which the parser escapes again.
        TmsCase{"ostrel://open?path=/board+x%2Bq", "/board%20x+q"},
        TmsCase{"ostrel://open?path=/a%3Fb%3D1", "/a?b=1"},
        TmsCase{"ostrel://open?path=/%C3%A9", "/%C3%A9"},
        // Dot segments stay inside the origin.
        TmsCase{"ostrel://open?path=/a/../../b", "/b"},
        TmsCase{"ostrel://open?path=//elsewhere", {}, kShape},
        TmsCase{"ostrel://open?path=%2F%2Felsewhere", {}, kShape},
        TmsCase{"ostrel://open?path=dispatch", {}, kShape},
        TmsCase{"ostrel://open?path=", {}, kShape},
        TmsCase{"ostrel://open?path=/a%5Cb", {}, kShape},
        TmsCase{"ostrel://open?path=/x?u=https://evil.example", {}, kShape},
        TmsCase{"ostrel://open?path=/a%09b", {}, kShape},
        TmsCase{"ostrel://open?path=/a%7Fb", {}, kShape},
        TmsCase{"ostrel://open?path=/a%C2%85b", {}, kShape},
        TmsCase{"ostrel://open?x=1", {}, kNoPath}, TmsCase{"ostrel://open", {}, kNoPath},
        TmsCase{"ostrel://open?Path=/a", {}, kNoPath},
        TmsCase{"ostrel://LOAD/1", {}, "not a TMS link"},
        TmsCase{"ostrel://fleet-compass/carriers/0", {}, "not a TMS link"},
        TmsCase{"ostrel:load/1", {}, "not a TMS link"},
        TmsCase{"mailto:load", {}, "deep link scheme must be ostrel"},
        TmsCase{"ostrel://lo ad/1", {}, "invalid deep link: invalid host character"}));

TEST_F(ShellTest, TmsForwardSharesTheThrottleAndReportsOpenerFailures) {
  using platform::log::Level;
  // An external open of the navigation policy a moment ago holds the
  // forward back; the dropped attempt does not move the gap.
  ASSERT_TRUE(shell.external_opens->admit(now));
  forward_tms_link(shell, app, "ostrel://load/1");
  EXPECT_THAT(app.opened_urls(), IsEmpty());

  // The gap is over: the next forward is admitted, and fails.
  now += ExternalOpenThrottle::kMinInterval;
  app.fail_open_url("no handler for https");
  forward_tms_link(shell, app, "ostrel://load/2");
  // The clock has not moved since load/2. That forward failed, yet it was admitted, so it still
  // holds this one back.
  forward_tms_link(shell, app, "ostrel://load/3");
  EXPECT_THAT(
      app.logs(),
      ElementsAre(links_log(Level::Warn, "dropped a rapid TMS link forward"),
                  links_log(Level::Warn, "could not forward a TMS link: no handler for https"),
                  links_log(Level::Warn, "dropped a rapid TMS link forward")));
}

using LinkDispatch = ShellTest;

TEST_F(LinkDispatch, BatchOpensRoutesAndForwardsTheRest) {
  using platform::log::Level;
  // The whole batch runs at one moment of the clock. The throttle is asked for load/9 alone:
  // carriers/0 is refused before that point, so no dropped forward is logged for it.
  handle_open_urls(
      shell, app,
      {parse("ostrel://fleet-compass/dashboard"), parse("ostrel://load/9"),
       parse("ostrel://fleet-compass/carriers/0"), parse("ostrel://fleet-compass/carriers/80806")});

  EXPECT_THAT(app.window_labels(), ElementsAre("dashboard", "main"));
  EXPECT_EQ(window("dashboard").settings().url, "index.html?path=%2Fdashboard");
  // The route is itself the value of the path parameter and is escaped a second time here: the %2F
  // inside it becomes %252F. Otherwise its own & would end the value early.
  EXPECT_EQ(window("main").settings().url,
            "index.html?" + url::form::serialize({{"path", kCarrierEntry + "80806"}}));
  EXPECT_THAT(app.opened_urls(), ElementsAre(std::string(kLoopback.tms) + "/dispatch/orders/9"));
  // The zero carrier is reported only through the TMS forward.
  EXPECT_THAT(app.logs(),
              ElementsAre(links_log(Level::Debug, "deep link to the Dashboard window"),
                          links_log(Level::Info, "forwarded a TMS link to the browser"),
                          links_log(Level::Warn, "ignored a deep link: not a TMS link"),
                          links_log(Level::Debug, "deep link to the Directory window")));
}

TEST_F(LinkDispatch, BatchReportsAWindowThatCannotOpenAndGoesOn) {
  app.fail_create_window("no display");
  handle_open_urls(shell, app,
                   {parse("ostrel://fleet-compass/dashboard"), parse("ostrel://load/9")});
  // Entry 0 is the debug line naming the target window, which is logged before the window is
  // created; the failure follows it.
  EXPECT_EQ(app.logs()[1],
            links_log(platform::log::Level::Warn, "could not open a deep link: no display"));
  // The window that failed does not end the batch: load/9 after it is still forwarded.
  EXPECT_EQ(app.opened_urls().size(), 1u);
}

TEST_F(LinkDispatch, LaunchRouteIsTheFirstRouteAndForwardsTmsLinks) {
  using platform::log::Level;
  // The first route wins even though a TMS link comes before it. The later directory link is
  // dropped without a log line, while links without a route are still forwarded or reported.
  const Route route = launch_route(
      shell, app,
      {parse("ostrel://load/77"), parse("ostrel://fleet-compass/dashboard"),
       parse("ostrel://fleet-compass/directory"), parse("ostrel://fleet-compass/carriers/0")});

  EXPECT_EQ(route, (Route{"/dashboard", kDashboard}));
  EXPECT_THAT(app.opened_urls(), ElementsAre(std::string(kLoopback.tms) + "/dispatch/orders/77"));
  // The route is just returned; no window is opened by this call.
  EXPECT_THAT(app.window_labels(), IsEmpty());
  EXPECT_THAT(app.logs(),
              ElementsAre(links_log(Level::Debug,
                                    "launch deep links: [\"ostrel://load/77\", "
                                    "\"ostrel://fleet-compass/dashboard\", "
                                    "\"ostrel://fleet-compass/directory\", "
                                    "\"ostrel://fleet-compass/carriers/0\"]"),
                          links_log(Level::Info, "forwarded a TMS link to the browser"),
                          links_log(Level::Warn, "ignored a deep link: not a TMS link")));
}

TEST_F(LinkDispatch, LaunchWithoutARouteOpensTheDefault) {
  EXPECT_EQ(launch_route(shell, app, {}), default_route());
  // A link that has neither a route nor a TMS page counts for no more than an empty list.
  EXPECT_EQ(launch_route(shell, app, {parse("ostrel://fleet-compass/nowhere")}), default_route());
  // The first call logs its list even though it is empty; the front line is read because the
  // second call adds its own.
  EXPECT_EQ(app.logs().front().message, "launch deep links: []");
}

}  // namespace
}  // namespace ostrel::test
