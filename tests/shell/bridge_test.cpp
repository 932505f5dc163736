// The bridge commands on the in-memory platform, called as a page's top frame
// calls them: through the platform's command channel and its permission
// check, into the handler that the assembly registers.

#include <chrono>
#include <string>
#include <vector>

#include "bridge.hpp"
#include "shell_fixture.hpp"

namespace ostrel::test {
namespace {

using platform::testing::TestApp;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

// `n` copies of a character given as UTF-8.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  // The count is in copies, not bytes: 120 copies of the four-byte truck make 480 bytes.
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// ---- Text check -------------------------------------------------------------

struct TextCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits or underscores.
  const char* name;
  std::string text;
  std::size_t limit;
  const char* field;
  // Holds the trimmed text when the input is accepted, or the whole error message, which begins
  // with the field's name.
  std::expected<std::string, std::string> expected;
};

class TextCheck : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextCheck, TrimsThenCountsCodePointsThenRefusesControls) {
  const TextCase& row = GetParam();
  EXPECT_EQ(check_text(row.text, row.limit, row.field), row.expected);
}

// U+0085 and the tab are in this set, so they are trimmed at the ends although the same characters
// are refused inside a text. U+200B is not in it.
const std::string kEveryWhiteSpace =
    "\t\n\v\f\r \u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009"
    "\u200A\u2028\u2029\u202F\u205F\u3000";
// One code point, but four bytes in UTF-8 and two units in UTF-16. 120 of them fit a limit of 120
// only if code points are counted.
const std::string kTruck = "\U0001F69A";  // outside the Basic Multilingual Plane

// The wrapper matters: a plain string in TextCase::expected would mean an accepted text, not a
// refusal.
std::unexpected<std::string> refused(std::string message) {
  return std::unexpected(std::move(message));
}

// Some rows pin the order of the checks. 3 + 120 + 3 characters pass because the white space goes
// first, and 120 letters followed by a tab and a letter get the length error, not the control one.
// The DeleteInside literal is split because \x takes every hex digit that follows, so the b would
// join the escape.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextCheck,
    ::testing::Values(TextCase{"Title120", repeat("a", 120), 120, "title", repeat("a", 120)},
                      TextCase{"Title121", repeat("a", 121), 120, "title",
                               refused("title must be at most 120 characters")},
                      TextCase{"Body400", repeat("b", 400), 400, "body", repeat("b", 400)},
                      TextCase{"Body401", repeat("b", 401), 400, "body",
                               refused("body must be at most 400 characters")},
                      TextCase{"Astral120", repeat(kTruck, 120), 120, "title", repeat(kTruck, 120)},
                      TextCase{"Astral121", repeat(kTruck, 121), 120, "title",
                               refused("title must be at most 120 characters")},
                      TextCase{"WhiteSpaceAroundDoesNotCount", " \t\n" + repeat("a", 120) + "\n\t ",
                               120, "title", repeat("a", 120)},
                      TextCase{"EveryWhiteSpaceKindTrimmed",
                               kEveryWhiteSpace + "a b" + kEveryWhiteSpace, 120, "title", "a b"},
                      TextCase{"LineFeedInside", "a\nb", 120, "title", "a\nb"},
                      TextCase{"TabInside", "a\tb", 120, "title",
                               refused("title must not contain control characters")},
                      TextCase{"CarriageReturnInside", "a\rb", 120, "body",
                               refused("body must not contain control characters")},
                      TextCase{"NextLineInside", "a\u0085b", 120, "title",
                               refused("title must not contain control characters")},
                      TextCase{"DeleteInside",
                               "a\x7f"
                               "b",
                               120, "title", refused("title must not contain control characters")},
                      TextCase{"C1EndInside", "a\u009Fb", 120, "title",
                               refused("title must not contain control characters")},
                      TextCase{"FormatCharactersAllowed", "a\u200Bb\u200Fc", 120, "title",
                               "a\u200Bb\u200Fc"},
                      TextCase{"LengthBeforeControl", repeat("a", 120) + "\tb", 120, "title",
                               refused("title must be at most 120 characters")},
                      TextCase{"Empty", "", 120, "title", ""},
                      TextCase{"AllWhiteSpace", kEveryWhiteSpace, 120, "title", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Commands through the channel -------------------------------------------

platform::Manifest bridge_manifest(const Origins& origins) {
  platform::Manifest manifest = test_manifest();
  // Grants both commands to both windows, for packaged pages as well as product pages.
  // RefusedPagesNeverReachTheHandler steps outside these grants one at a time, so widening them
  // changes what it proves.
  manifest.capabilities = {{
      .identifier = "native-commands",
      .windows = {"dashboard", "main"},
      .packaged_pages = true,
      .url_patterns = {std::string(origins.product) + "/*"},
      .permissions = {"allow-native-notify", "allow-native-info"},
  }};
  return manifest;
}

url::Url product_page(std::string_view path = "/dashboard") { return parse(product(path)); }

std::string shown(bool yes) {
  // Replies are compared as dumped text, so the order of the keys counts.
  return yes ? R"({"shown":true,"reason":null})" : R"({"shown":false,"reason":"rate-limited"})";
}

// The assembled shell on a clock the test moves, and both windows open.
class Bridge : public ::testing::Test {
 protected:
  explicit Bridge(const Origins& origins = kLoopback) {
    Environment environment = environment_for(origins.product, origins.tms);
    // The callback reads the member at each call, so a test moves the shell's time by assigning to
    // now. It points into this fixture, which must therefore outlive any call to the app.
    environment.now = [this] { return now; };
    EXPECT_EQ(assemble(std::move(environment)).run(bridge_manifest(origins)), 0);
    app = TestApp::last_built();
    // Setup has opened the main window; the menu event adds the dashboard, so tests can call from
    // either.
    app->fire_menu_event("go-dashboard");
    EXPECT_THAT(app->window_labels(), ElementsAre("dashboard", "main"));
  }

  // The reply to notify(request) from `label`'s page, as text: the resolved
  // value, or "error: " and the rejection.
  std::string notify(std::string_view request, std::string_view label = "main",
                     const url::Url& page = product_page()) {
    // The request is spliced in as raw text. That lets tests send duplicate keys and broken
    // escapes, which a JSON object built in code could not carry.
    return text(
        app->invoke(label, page, "native_notify", R"({"request":)" + std::string(request) + "}"));
  }

  static std::string text(const std::optional<platform::CommandResult>& reply) {
    if (!reply) return "no answer";
    return reply->has_value() ? reply->value().dump() : "error: " + reply->error().dump();
  }

  // Admits valid calls until the limit refuses one; returns how many got in.
  std::size_t admitted_until_limited() {
    // The bound of 10 ends the loop if the limit never refuses. The calls use up the slots they
    // count, so this belongs at the end of a test.
    std::size_t admitted = 0;
    while (admitted < 10 && notify(R"({"title":"t"})") == shown(true)) ++admitted;
    return admitted;
  }

  Clock::time_point now{1000s};
  std::shared_ptr<TestApp> app;
};

TEST_F(Bridge, FiveShownThenRateLimitedUntilTheOldestIsSixtySecondsOld) {
  const auto first = now;
  // With the clock starting at 1000 s, the five calls are admitted at 1000, 1001, 1002, 1003 and
  // 1004 s, and the sixth is refused at 1005 s.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(notify(R"({"title":"  Load booked  ","body":"\nCarrier 80806\n"})"), shown(true));
    now += 1s;
  }
  EXPECT_EQ(notify(R"({"title":"sixth"})"), shown(false));
  ASSERT_EQ(app->notifications().size(), 5u);
  // The stored texts show that what reaches the service is the trimmed form, not what the page
  // sent.
  EXPECT_EQ(app->notifications()[0], (TestApp::ShownNotification{"Load booked", "Carrier 80806"}));

  // Refused calls right up to the edge do not push it back.
  now = first + 60s - 1ms;
  EXPECT_EQ(notify(R"({"title":"refused"})"), shown(false));
  now = first + 60s;
  // At 1060 s the first call is exactly 60 s old, which is enough to free its slot. The second,
  // from 1001 s, is 59 s old, so the next call is refused.
  EXPECT_EQ(notify(R"({"title":"at sixty seconds"})"), shown(true));
  EXPECT_EQ(notify(R"({"title":"the second one is still young"})"), shown(false));
  // Five from the start and the one at sixty seconds; the refused calls showed nothing.
  EXPECT_EQ(app->notifications().size(), 6u);
}

TEST_F(Bridge, AFailedShowAnswersTheErrorAndKeepsItsSlot) {
  app->fail_show_notification("org.freedesktop.Notifications was not provided");
  EXPECT_EQ(notify(R"({"title":"t"})"),
            R"(error: "notification could not be shown: org.freedesktop.Notifications was )"
            R"(not provided")");
  // Turns the simulated failure off again; otherwise the count below would stop at 0 on the error
  // reply.
  app->fail_show_notification(std::nullopt);
  // One of the five slots went to the call that failed, since a failed show does not give its slot
  // back.
  EXPECT_EQ(admitted_until_limited(), 4u);
}

TEST_F(Bridge, TheAnswerWaitsForTheServiceButTheSlotIsTakenAtOnce) {
  std::optional<std::string> reply;
  // notify() hands back a finished answer, so the state in between is reached by posting the raw
  // message. It needs the window's own secret, and dump() turns that into a quoted JSON string.
  const std::string message = R"({"secret":)" +
                              nlohmann::json(app->window("main")->secret()).dump() +
                              R"(,"name":"native_notify","args":{"request":{"title":"t"}}})";
  // The callback writes to the local reply by reference, so the pending tasks must run before this
  // test returns.
  app->post_message("main", product_page(), message, [&](std::string text) { reply = text; });
  EXPECT_EQ(reply, std::nullopt);
  EXPECT_THAT(app->notifications(), IsEmpty());
  app->run_pending_tasks();
  ASSERT_TRUE(reply.has_value());
  // Both sides are parsed, so spacing in the envelope does not matter here.
  EXPECT_EQ(nlohmann::json::parse(*reply),
            nlohmann::json::parse(R"({"ok":true,"value":)" + shown(true) + "}"));
  EXPECT_EQ(admitted_until_limited(), 4u);
}

TEST_F(Bridge, TwoWindowsShareOneLimitAndClicksGoToTheAskingWindow) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(notify(R"({"title":"m"})", "main"), shown(true));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(notify(R"({"title":"d"})", "dashboard"), shown(true));
  // The dashboard has shown just two itself; it is refused because the main window's three count
  // as well, 3 + 2 = 5.
  EXPECT_EQ(notify(R"({"title":"d"})", "dashboard"), shown(false));
  // A click brings the asking window forward: un-minimised, shown, focused.
  for (std::size_t i : {2u, 3u}) {
    // Notifications are kept in the order shown: 0 to 2 came from main and 3 and 4 from the
    // dashboard. Indexes 2 and 3 are the neighbours on either side of that change.
    const std::string label = i == 2 ? "main" : "dashboard";
    const auto before = app->window(label)->requests().size();
    app->click_notification(i);
    const auto requests = app->window(label)->requests();
    EXPECT_THAT(std::vector(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end()),
                ElementsAre("unminimize", "show", "focus"))
        << label;
  }
}

// Every failed check answers an error and costs no slot; the checks run in
// the order the texts say.
TEST_F(Bridge, ChecksAndDecodingFailWithoutUsingASlot) {
  // Ends inside an open quote, since the rejection is a JSON string. The text each row adds must
  // finish with the closing quote.
  const std::string decoding = R"(error: "invalid args `request` for command `native_notify`: )";
  // dump() adds the quotes, so the text can be spliced into a request as it is.
  const std::string long_title = nlohmann::json(repeat("a", 121)).dump();
  const std::string long_body = nlohmann::json(repeat("b", 401)).dump();
  struct Case {
    std::string request;
    std::string reply;
  };
  // Rows with two faults fix the order: a blank title with a 401-character body reports the title,
  // and so does a 121-character title with a tab in the body. In the surrogate rows the message
  // holds one backslash, which dumping the reply doubles.
  const Case cases[] = {
      {R"({"title":"t","icon":"x"})",
       decoding + "unknown field `icon`, expected `title` or `body`\""},
      {R"({"title":"a","title":"b"})", decoding + "duplicate key `title`\""},
      {R"({"title":5})", decoding + "invalid type for `title`: number, expected a string\""},
      {R"({"body":"b"})", decoding + "missing field `title`\""},
      {R"({"title":"t","body":7})",
       decoding + "invalid type for `body`: number, expected a string or null\""},
      {R"(["t","b"])",
       decoding + "invalid type: array, expected an object with `title` and an optional `body`\""},
      {R"({"title":""})", R"(error: "title is required")"},
      {R"({"title":"   "})", R"(error: "title is required")"},
      {R"({"title":" ","body":)" + long_body + "}", R"(error: "title is required")"},
      {R"({"title":)" + long_title + R"(,"body":"a\tb"})",
       R"(error: "title must be at most 120 characters")"},
      {R"({"title":"a\tb"})", R"(error: "title must not contain control characters")"},
      {R"({"title":"t","body":)" + long_body + "}",
       R"(error: "body must be at most 400 characters")"},
      {R"({"title":"t","body":"a\rb"})", R"(error: "body must not contain control characters")"},
      // A page that cut a text inside an emoji: JSON.stringify writes the
      // half it kept as an escape.
      {R"({"title":"Load \ud83d"})", decoding + "lone UTF-16 surrogate `\\\\ud83d` in a string\""},
      {R"({"title":"t","body":"\ude9a truck"})",
       decoding + "lone UTF-16 surrogate `\\\\ude9a` in a string\""},
  };
  for (const Case& c : cases) EXPECT_EQ(notify(c.request), c.reply) << c.request;
  // These two fail one level up, in the arguments around the request, so they call the channel
  // directly instead of using notify().
  EXPECT_EQ(text(app->invoke("main", product_page(), "native_notify", "{}")),
            decoding + "missing required key `request`\"");
  EXPECT_EQ(text(app->invoke("main", product_page(), "native_notify",
                             R"({"request":{"title":"a"},"request":{"title":"b"}})")),
            decoding + "duplicate key `request`\"");
  EXPECT_THAT(app->notifications(), IsEmpty());
  // All five slots are still free, so none of the failures above was counted.
  EXPECT_EQ(admitted_until_limited(), 5u);
}

TEST_F(Bridge, AnEmptyOrWhiteSpaceBodyIsNoBody) {
  // These are JSON fragments, so the \n in the second one is an escape that decodes to a line
  // feed. With the call that has no body, the test makes four calls and stays under the limit
  // without moving the clock.
  for (const char* body : {R"("")", R"(" \n ")", "null"}) {
    EXPECT_EQ(notify(R"({"title":"t","body":)" + std::string(body) + "}"), shown(true));
  }
  EXPECT_EQ(notify(R"({"title":"t"})"), shown(true));
  for (const auto& n : app->notifications()) EXPECT_EQ(n.body, "");
}

TEST_F(Bridge, RefusedPagesNeverReachTheHandler) {
  platform::WindowSettings other;
  other.label = "other";
  other.url = "index.html";
  // The third case needs a window that exists but is not named in the capability.
  ASSERT_TRUE(app->create_window(std::move(other)));
  struct Case {
    const char* label;
    url::Url page;
    const char* error;
  };
  // The first two cases use a permitted window with a foreign page, and the second shows that the
  // packaged pages' scheme is not enough when the host differs. The third uses a permitted page in
  // the wrong window.
  const Case cases[] = {
      {"main", parse("https://evil.example/dashboard"),
       "command native_notify is not allowed for this page"},
      {"main", parse("ostrelshell://evil.example/index.html"),
       "command native_notify is not allowed for this page"},
      {"other", product_page(), "command native_notify is not allowed in this window"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(notify(R"({"title":"t"})", c.label, c.page),
              "error: " + nlohmann::json(c.error).dump());
  }
  EXPECT_THAT(app->notifications(), IsEmpty());
  // The refusals happen before the handler, so the limiter has not counted them.
  EXPECT_EQ(admitted_until_limited(), 5u);
}

TEST_F(Bridge, InfoIsTheSameFixedRecordForEveryAdmittedPage) {
  const std::string expected =
      R"({"shell":"ostrelshell","bridgeVersion":1,"appVersion":"0.1.2","platform":"linux"})";
  EXPECT_EQ(text(app->invoke("main", product_page(), "native_info")), expected);
  // Another path on the product origin and unexpected arguments make no difference to the record.
  EXPECT_EQ(text(app->invoke("dashboard", product_page("/x"), "native_info", R"({"any":[1]})")),
            expected);
  // The boot page is admitted through packaged_pages; it does not match the product's URL pattern.
  EXPECT_EQ(text(app->invoke("main", boot_page_url("/"), "native_info", "null")), expected);
  // It takes no arguments, so whatever is passed cannot make it fail.
  for (const char* args : {"[1,2]", "7", R"("text")", R"({"a":"\ud83d"})"}) {
    // The last of these holds a lone surrogate, which native_notify rejects while decoding. Here
    // the arguments must not be able to cause an error.
    EXPECT_EQ(text(app->invoke("main", product_page(), "native_info", args)), expected) << args;
  }
}

// ---- The script -------------------------------------------------------------

TEST(BridgeScript, FillsTheOriginAndPlatformAsJsonLiteralsOnce) {
  const std::string script = fill_bridge_script("https://ostrel.com", "linux");
  EXPECT_THAT(script, HasSubstr(R"(var ORIGIN = "https://ostrel.com";)"));
  EXPECT_THAT(script, HasSubstr(R"(var PLATFORM = "linux";)"));
  EXPECT_THAT(script, HasSubstr(R"(var SHELL = "ostrelshell";)"));
  EXPECT_THAT(script,
              HasSubstr("var ENTRY = \"" + std::string(platform::kCommandEntryName) + "\";"));
  // The first two are searched for together with their quotes, because the fill replaces the whole
  // literal; the bare name elsewhere in the script would not fail this.
  for (const char* placeholder : {"\"__OSTREL_ORIGIN__\"", "\"__OSTREL_PLATFORM__\"",
                                  "@OSTREL_SHELL_KIND@", "@OSTREL_COMMAND_ENTRY@"}) {
    EXPECT_THAT(script, ::testing::Not(HasSubstr(placeholder)));
  }
  // The code after the comment lines starts with a semicolon.
  std::size_t line = 0;
  while (script.compare(line, 2, "//") == 0) line = script.find('\n', line) + 1;
  // A leading semicolon ends whatever statement may stand before the script, so its code cannot be
  // read as a continuation of that.
  EXPECT_EQ(script[line], ';');

  // Whatever the text, it stays one string literal.
  EXPECT_THAT(fill_bridge_script("http://a\"b\\c", "x\ny"),
              AllOf(HasSubstr(R"(var ORIGIN = "http://a\"b\\c";)"),
                    HasSubstr(R"(var PLATFORM = "x\ny";)")));
}

class BridgeOnRelease : public Bridge {
 protected:
  // The base constructor builds the shell and the manifest from the same origins, so the permitted
  // URL pattern follows the release address too.
  BridgeOnRelease() : Bridge(kRelease) {}
};

TEST_F(BridgeOnRelease, EveryWindowGetsTheScriptForTheProductOrigin) {
  const auto created = app->created_windows();
  // One window comes from setup and one from the menu event in the base constructor, so both ways
  // of creating a window are covered.
  ASSERT_EQ(created.size(), 2u);
  for (const auto& settings : created) {
    EXPECT_EQ(settings.initialization_script, bridge_script(parse("https://ostrel.com")));
    EXPECT_THAT(settings.initialization_script, HasSubstr(R"(var ORIGIN = "https://ostrel.com";)"));
  }
}

}  // namespace
}  // namespace ostrel::test
