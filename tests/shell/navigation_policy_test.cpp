/*
 * Checks what decide_navigation answers for a URL and what it opens, logs or defers on the way. A
 * row of kCases states all of that, with slots for the product origin, and DecideNavigation runs
 * it against both the loopback and the release origins. Logs and browser opens are compared right
 * after the call, window navigations once before and once after the deferred tasks run. Rows share
 * no state, as each run has its own fixture; the last test covers what the throttle carries over
 * from one external open to the next.
 */
#include <chrono>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "shell_fixture.hpp"
#include "window_navigation.hpp"

namespace ostrel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// "{origin}" stands for the product origin, "{scheme}" and "{host}" for its
// parts, so that the table holds for every product origin.
std::string fill(const url::Url& origin, std::string text) {
  // Held in a named variable because the slots below are views: a temporary string would be gone
  // before the loop reads it.
  const std::string serialized = origin.origin().serialize();
  const std::pair<std::string_view, std::string_view> slots[] = {
      {"{origin}", serialized},
      {"{scheme}", origin.scheme()},
      {"{host}", origin.hostname()},
  };
  for (const auto& [slot, value] : slots) {
    // Searches from the start again after each replacement until the slot is gone. This ends
    // because no value contains its own slot; one that did would loop forever.
    for (auto at = text.find(slot); at != std::string::npos; at = text.find(slot)) {
      text.replace(at, slot.size(), value);
    }
  }
  return text;
}

struct PolicyCase {
  const char* name;
  const char* url;
  // The answer to the engine: true lets the window load the URL itself. It is false as well when
  // the URL is handed to the browser or the window is sent elsewhere.
  bool allowed;
  // What the policy did besides answering.
  std::optional<std::string> opened = std::nullopt;
  // Where the main window itself is navigated by a deferred task; empty means that it stays where
  // it is.
  std::optional<std::string> window_sent_to = std::nullopt;
  // The complete log in order, debug lines included; an additional line fails the row.
  std::vector<platform::testing::LogLine> logs = {};
  // An external open was admitted just before, so the throttle refuses.
  bool throttle_spent = false;
  // The message the opener fails with. The attempt then counts as not opened, so such a row leaves
  // `opened` empty and expects a warning.
  std::optional<std::string> opener_error = std::nullopt;
  // Only holds when the product origin is served over https.
  bool https_product_only = false;
};

// Prints the URL as written in the table, with its slots unfilled.
void PrintTo(const PolicyCase& c, std::ostream* out) { *out << c.url; }

// Every case against the loopback and the release origins.
class DecideNavigation : public ShellTest,
                         public ::testing::WithParamInterface<std::tuple<PolicyCase, Origins>> {
 protected:
  // The parameter is already set when GoogleTest constructs the fixture, so the shell can be built
  // for the row's origins from the start.
  DecideNavigation() : ShellTest(std::get<1>(GetParam())) {}
  // This member hides the free function of the same name, so the call inside has to be qualified
  // with the namespace.
  std::string fill(std::string text) const {
    return test::fill(shell.environment.product_origin, std::move(text));
  }
};

TEST_P(DecideNavigation, DecidesActsAndLogs) {
  const PolicyCase& c = std::get<0>(GetParam());
  if (c.https_product_only && shell.environment.product_origin.scheme() != "https") {
    GTEST_SKIP() << "the product origin is not https";
  }
  auto& main = started_main();
  if (c.throttle_spent) {
    // Takes the one open that the gap allows at this moment. The clock is not moved before the
    // decision, so an external open in it is refused.
    ASSERT_TRUE(shell.external_opens->admit(now));
  }
  if (c.opener_error) app.fail_open_url(*c.opener_error);
  const std::vector<std::string> no_navigation;
  // Starting the window must leave no navigation behind, as the checks below compare the whole
  // list and not a tail of it.
  ASSERT_EQ(main.navigations(), no_navigation);

  EXPECT_EQ(decide_navigation(shell, app, "main", parse(fill(c.url))), c.allowed);

  std::vector<platform::testing::LogLine> expected_logs;
  // Copies the line, because the row is constant and its slots are filled in differently for the
  // other origin.
  for (auto line : c.logs) {
    line.message = fill(line.message);
    expected_logs.push_back(line);
  }
  EXPECT_EQ(app.logs(), expected_logs);
  std::vector<std::string> expected_opened;
  if (c.opened) expected_opened.push_back(fill(*c.opened));
  EXPECT_EQ(app.opened_urls(), expected_opened);
  // Window actions are deferred: nothing moves until the task runs.
  EXPECT_EQ(main.navigations(), no_navigation);
  app.run_pending_tasks();
  std::vector<std::string> expected_navigations;
  if (c.window_sent_to) expected_navigations.push_back(fill(*c.window_sent_to));
  // Compares the full list, so a window that is sent to the right place twice fails too.
  EXPECT_EQ(main.navigations(), expected_navigations);
}

// The boot page with a reason and nothing of the refused URL, so it has no slots. Sign-in hosts
// lead here over https; over http they go to the browser like any foreign site. On github.com it
// takes /login or a path below it, so /ostrel/login is opened in the browser instead.
const std::string kHelp = "ostrelshell://localhost/index.html?reason=browser-sign-in";

std::vector<platform::testing::LogLine> decided(std::string target, std::string name) {
  return {debug("navigation " + target + " -> " + name)};
}

// A blocked URL leaves two lines, first the decision and then the warning. The scheme is passed
// separately, as the warning names it without the host.
std::vector<platform::testing::LogLine> blocked(std::string target, std::string scheme) {
  return {debug("navigation " + target + " -> deny"),
          warn("blocked navigation with scheme " + scheme)};
}

// A repair leaves this line in place of a decision. The path is split at its first ",%20" and both
// halves must be equal: "/dashboard,%20/dashboard" is cut to "/dashboard", with query and fragment
// kept. "/a,%20/a,%20/a" splits into "/a" and "/a,%20/a", which differ, so it is decided like an
// ordinary product page. On a service host nothing is repaired, even with equal halves.
std::vector<platform::testing::LogLine> repaired() {
  return {debug("repaired a doubled redirect location")};
}

// clang-format off
const PolicyCase kCases[] = {
    // The boot page in each form of its origin, whatever the port and path.
    {.name = "BootPage", .url = "ostrelshell://localhost/index.html?path=%2Fdirectory", .allowed = true,
     .logs = decided("ostrelshell://localhost", "allow")},
    {.name = "BootPageHttpForm", .url = "http://ostrelshell.localhost/index.html", .allowed = true,
     .logs = decided("http://ostrelshell.localhost", "allow")},
    {.name = "BootPageHttpsFormWithPort", .url = "https://ostrelshell.localhost:8443/boot.js", .allowed = true,
     .logs = decided("https://ostrelshell.localhost", "allow")},
    {.name = "AssetSchemeOtherHost", .url = "ostrelshell://elsewhere/index.html", .allowed = false,
     .logs = blocked("ostrelshell://elsewhere", "ostrelshell")},
    // Blank frames, exactly.
    {.name = "AboutBlank", .url = "about:blank", .allowed = true, .logs = decided("about://", "allow")},
    {.name = "AboutSrcdoc", .url = "about:srcdoc", .allowed = true, .logs = decided("about://", "allow")},
    {.name = "AboutBlankWithFragment", .url = "about:blank#top", .allowed = false,
     .logs = blocked("about://", "about")},
    {.name = "AboutBlankWithQuery", .url = "about:blank?x=1", .allowed = false,
     .logs = blocked("about://", "about")},
    // The product.
    {.name = "ProductOrigin", .url = "{origin}/dashboard", .allowed = true,
     .logs = decided("{scheme}://{host}", "allow")},
    {.name = "ProductHttpsWithQueryAndFragment", .url = "https://{host}/directory/x?q=1#top", .allowed = true,
     .logs = decided("https://{host}", "allow")},
    {.name = "ProductHttpsOtherPort", .url = "https://{host}:8443/", .allowed = true,
     .logs = decided("https://{host}", "allow")},
    {.name = "ProductHostUpperCase", .url = "HTTPS://{host}/Dashboard", .allowed = true,
     .logs = decided("https://{host}", "allow")},
    {.name = "ProductHostOverHttp", .url = "http://{host}/dashboard", .allowed = false,
     .opened = "http://{host}/dashboard", .logs = decided("http://{host}", "external"),
     .https_product_only = true},
    // Service hosts, https only, exact hosts only.
    {.name = "IdentityFrontend", .url = "https://auth.ostrel.com/authorize", .allowed = true,
     .logs = decided("https://auth.ostrel.com", "allow")},
    {.name = "AccountPortal", .url = "https://Accounts.Ostrel.com/", .allowed = true,
     .logs = decided("https://accounts.ostrel.com", "allow")},
    {.name = "StripeCheckout", .url = "https://checkout.stripe.com/c/pay", .allowed = true,
     .logs = decided("https://checkout.stripe.com", "allow")},
    {.name = "StripeBilling", .url = "https://billing.stripe.com/p/session", .allowed = true,
     .logs = decided("https://billing.stripe.com", "allow")},
    {.name = "CloudflareChallenge", .url = "https://challenges.cloudflare.com/turnstile", .allowed = true,
     .logs = decided("https://challenges.cloudflare.com", "allow")},
    {.name = "SubdomainOfServiceHost", .url = "https://eu.auth.ostrel.com/", .allowed = false,
     .opened = "https://eu.auth.ostrel.com/", .logs = decided("https://eu.auth.ostrel.com", "external")},
    {.name = "ServiceHostOverHttp", .url = "http://checkout.stripe.com/", .allowed = false,
     .opened = "http://checkout.stripe.com/", .logs = decided("http://checkout.stripe.com", "external")},
    // Identity providers that refuse embedded sign-in.
    {.name = "GoogleSignIn", .url = "https://accounts.google.com/o/oauth2/v2/auth?client_id=x", .allowed = false,
     .window_sent_to = kHelp, .logs = decided("https://accounts.google.com", "browser-only-sign-in")},
    {.name = "AppleSignIn", .url = "https://appleid.apple.com/auth/authorize", .allowed = false,
     .window_sent_to = kHelp, .logs = decided("https://appleid.apple.com", "browser-only-sign-in")},
    {.name = "MicrosoftSignInUpperCase", .url = "https://LOGIN.microsoftonline.com/common", .allowed = false,
     .window_sent_to = kHelp, .logs = decided("https://login.microsoftonline.com", "browser-only-sign-in")},
    {.name = "GitHubLogin", .url = "https://github.com/login", .allowed = false,
     .window_sent_to = kHelp, .logs = decided("https://github.com", "browser-only-sign-in")},
    {.name = "GitHubLoginOauth", .url = "https://github.com/login/oauth/authorize?x=1", .allowed = false,
     .window_sent_to = kHelp, .logs = decided("https://github.com", "browser-only-sign-in")},
    {.name = "GitHubOtherPath", .url = "https://github.com/ostrel/login", .allowed = false,
     .opened = "https://github.com/ostrel/login", .logs = decided("https://github.com", "external")},
    {.name = "SignInHostOverHttp", .url = "http://accounts.google.com/", .allowed = false,
     .opened = "http://accounts.google.com/", .logs = decided("http://accounts.google.com", "external")},
    // Everything else on the web goes to the browser, under the throttle.
    {.name = "ForeignSite", .url = "https://example.com/a?b#c", .allowed = false,
     .opened = "https://example.com/a?b#c", .logs = decided("https://example.com", "external")},
    {.name = "ForeignSiteThrottled", .url = "https://example.com/", .allowed = false,
     .logs = {debug("navigation https://example.com -> external"),
              warn("dropped a rapid external open for host Some(\"example.com\")")},
     .throttle_spent = true},
    {.name = "ForeignSiteOpenerFails", .url = "https://example.com/", .allowed = false,
     .logs = {debug("navigation https://example.com -> external"),
              warn("could not open an external link: no default handler")},
     .opener_error = "no default handler"},
    {.name = "Mailto", .url = "mailto:dispatch@ostrel.com?subject=Load", .allowed = false,
     .opened = "mailto:dispatch@ostrel.com?subject=Load", .logs = decided("mailto://", "external")},
    {.name = "Tel", .url = "tel:+1-555-0100", .allowed = false, .opened = "tel:+1-555-0100",
     .logs = decided("tel://", "external")},
    {.name = "TelThrottled", .url = "tel:+1-555-0100", .allowed = false,
     .logs = {debug("navigation tel:// -> external"), warn("dropped a rapid external open for host None")},
     .throttle_spent = true},
    // Other schemes are blocked.
    {.name = "File", .url = "file:///etc/passwd", .allowed = false, .logs = blocked("file://", "file")},
    {.name = "Data", .url = "data:text/html,<b>hi</b>", .allowed = false, .logs = blocked("data://", "data")},
    {.name = "Blob", .url = "blob:https://ostrel.com/0b1c", .allowed = false, .logs = blocked("blob://", "blob")},
    {.name = "Ftp", .url = "ftp://files.example.com/x", .allowed = false,
     .logs = blocked("ftp://files.example.com", "ftp")},
    {.name = "WebSocket", .url = "ws://{host}/socket", .allowed = false, .logs = blocked("ws://{host}", "ws")},
    {.name = "SecureWebSocket", .url = "wss://{host}/socket", .allowed = false,
     .logs = blocked("wss://{host}", "wss")},
    {.name = "Javascript", .url = "javascript:alert(1)", .allowed = false,
     .logs = blocked("javascript://", "javascript")},
    // Doubled redirect locations on the product host.
    {.name = "DoubledRedirect", .url = "{origin}/dashboard,%20/dashboard?x=1", .allowed = false,
     .window_sent_to = "{origin}/dashboard?x=1", .logs = repaired()},
    {.name = "DoubledRedirectRoot", .url = "{origin}/,%20/#top", .allowed = false,
     .window_sent_to = "{origin}/#top", .logs = repaired()},
    {.name = "DoubledRedirectHalvesDiffer", .url = "https://{host}/a,%20/b", .allowed = true,
     .logs = decided("https://{host}", "allow")},
    {.name = "DoubledRedirectSplitsAtFirst", .url = "https://{host}/a,%20/a,%20/a", .allowed = true,
     .logs = decided("https://{host}", "allow")},
    // Only the first separator counts, even when a later one would split
    // the path into equal halves.
    {.name = "DoubledRedirectHalvesHoldTheSeparator", .url = "https://{host}/a,%20b,%20/a,%20b", .allowed = true,
     .logs = decided("https://{host}", "allow")},
    {.name = "DoubledRedirectOnServiceHost", .url = "https://auth.ostrel.com/a,%20/a", .allowed = true,
     .logs = decided("https://auth.ostrel.com", "allow")},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, DecideNavigation,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(kLoopback, kRelease)),
                         [](const auto& info) {
                           // The origin's name keeps the two runs of a row apart, since test names
                           // must be unique. GoogleTest accepts letters, digits and underscores
                           // here, so row names have to do without spaces and dashes.
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

// An open counts when it is admitted, so a failed one still holds the next
// one back; mail links share the gap with web links. The gap is measured on
// the shell's clock.
TEST_F(ShellTest, FailedExternalOpenStillStartsTheGap) {
  started_main();
  app.fail_open_url("no default handler");
  // The answer is false whether the open succeeds, fails or is dropped; the three cases differ in
  // the log and the opened URLs alone.
  EXPECT_FALSE(decide_navigation(shell, app, "main", parse("https://example.com/one")));
  // The opener works again from here on, so it is the throttle that keeps the next two URLs from
  // opening.
  app.fail_open_url(std::nullopt);
  EXPECT_FALSE(decide_navigation(shell, app, "main", parse("mailto:ops@ostrel.com")));
  // One millisecond short of the gap, counted from the failed open.
  now += ExternalOpenThrottle::kMinInterval - std::chrono::milliseconds(1);
  EXPECT_FALSE(decide_navigation(shell, app, "main", parse("https://example.org/two")));
  EXPECT_THAT(app.opened_urls(), IsEmpty());
  EXPECT_THAT(app.logs(), ElementsAre(debug("navigation https://example.com -> external"),
                                      warn("could not open an external link: no default handler"),
                                      debug("navigation mailto:// -> external"),
                                      warn("dropped a rapid external open for host None"),
                                      debug("navigation https://example.org -> external"),
                                      warn("dropped a rapid external open for host "
                                           "Some(\"example.org\")")));
  // Now exactly the minimum interval has passed since the failed open, and that is enough. The two
  // dropped attempts in between did not start the gap again; if they had, this open would be
  // dropped as well.
  now += std::chrono::milliseconds(1);
  EXPECT_FALSE(decide_navigation(shell, app, "main", parse("https://example.org/three")));
  EXPECT_THAT(app.opened_urls(), ElementsAre("https://example.org/three"));
}

}  // namespace
}  // namespace ostrel::test
