// The backend-neutral command channel, driven through the in-memory backend
// as a page's top frame would drive it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "command_channel.hpp"
#include "platform/testing/test_app.hpp"

namespace {

using platform::testing::TestApp;

url::Url parse(std::string_view text) { return url::Url::parse(text).value(); }

const std::string kOrigin = "https://product.example";

// Builds an app on the in-memory backend with `handler`, one window "main"
// and one permission set for `native_echo`.
std::shared_ptr<TestApp> build(platform::CommandHandler handler) {
  platform::Manifest manifest;
  manifest.bundle_id = "com.example.Channel";
  manifest.asset_scheme = "channel";
  manifest.capabilities = {{.identifier = "echo",
                            .windows = {"main"},
                            .packaged_pages = false,
                            .url_patterns = {kOrigin + "/*"},
                            .permissions = {"allow-native-echo"}}};
  platform::Builder builder;
  builder.command_handler(std::move(handler));
  EXPECT_EQ(builder.run(manifest), 0);
  auto app = TestApp::last_built();
  platform::WindowSettings main;
  main.label = "main";
  main.url = "index.html";
  EXPECT_TRUE(app->create_window(std::move(main)));
  return app;
}

std::string text(const std::optional<platform::CommandResult>& reply) {
  if (!reply) return "no answer";
  return reply->has_value() ? reply->value().dump() : "error: " + reply->error().dump();
}

TEST(CommandChannel, OnlyTheWindowsSecretAndAGrantedPageReachTheHandler) {
  std::vector<std::string> reached;
  auto app = build([&](platform::App&, const platform::CommandCall& call) {
    reached.push_back(call.name + " " + call.window_label + " " +
                      std::string(call.page_url.href()));
    return std::optional<platform::CommandAnswer>(platform::CommandResult(call.args));
  });
  const url::Url page = parse(kOrigin + "/app");
  std::vector<std::string> replies;
  auto collect = [&](std::string reply) { replies.push_back(std::move(reply)); };
  const std::string refused =
      R"({"ok":false,"error":"command refused: calls are accepted only from the top frame's )"
      R"(command entry"})";
  app->post_message("main", page, R"({"name":"native_echo","args":{}})", collect);
  app->post_message("main", page, R"({"secret":"00","name":"native_echo","args":{}})", collect);
  app->post_message("main", page, "not json", collect);
  EXPECT_EQ(replies, (std::vector<std::string>{refused, refused, refused}));

  EXPECT_EQ(text(app->invoke("main", parse("https://evil.example/app"), "native_echo")),
            R"(error: "command native_echo is not allowed for this page")");
  EXPECT_EQ(text(app->invoke("main", page, "native_other")),
            R"(error: "command native_other is not allowed")");
  EXPECT_TRUE(reached.empty());

  EXPECT_EQ(text(app->invoke("main", page, "native_echo", R"({"a":[1,"two"]})")),
            R"({"a":[1,"two"]})");
  EXPECT_EQ(text(app->invoke("main", page, "native_echo", "null")), "{}");
  EXPECT_EQ(reached, (std::vector<std::string>(2, "native_echo main " + kOrigin + "/app")));
}

// A handler that reads each of `keys` and answers what it got, value or
// error, by key.
platform::CommandHandler read_arguments(std::vector<std::string> keys) {
  return [keys](platform::App&, const platform::CommandCall& call) {
    nlohmann::ordered_json read;
    for (const std::string& key : keys) {
      auto value = platform::command_argument(call, key);
      read[key] = value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(value.error());
    }
    return std::optional<platform::CommandAnswer>(platform::CommandResult(read));
  };
}

// What the entry script would post for `name` with the message's other
// members `rest` (raw JSON, with its leading comma).
std::string message(TestApp& app, std::string_view rest) {
  return R"({"secret":)" + nlohmann::json(app.window("main")->secret()).dump() + std::string(rest) +
         "}";
}

std::vector<std::string> post(TestApp& app, std::string_view rest) {
  std::vector<std::string> replies;
  app.post_message("main", parse(kOrigin + "/"), message(app, rest),
                   [&](std::string reply) { replies.push_back(std::move(reply)); });
  return replies;
}

// The reader keeps the last of two equal keys; the channel notes each one so
// that a command reading that argument is refused, and only that argument.
TEST(CommandChannel, AKeyGivenTwiceSpoilsTheArgumentItIsIn) {
  auto app = build(read_arguments({"good", "bad", "twice", "absent"}));
  const auto reply =
      app->invoke("main", parse(kOrigin + "/"), "native_echo",
                  R"({"good":{"x":[{"y":1}]},"bad":[{"k":1,"k":2}],"twice":1,"twice":2})");
  EXPECT_EQ(text(reply),
            R"({"good":{"x":[{"y":1}]},)"
            R"("bad":"invalid args `bad` for command `native_echo`: duplicate key `k`",)"
            R"("twice":"invalid args `twice` for command `native_echo`: duplicate key `twice`",)"
            R"("absent":"invalid args `absent` for command `native_echo`: missing required key )"
            R"(`absent`"})");

  EXPECT_EQ(post(*app, R"(,"name":"native_echo","name":"native_echo","args":{})"),
            (std::vector<std::string>{
                R"({"ok":false,"error":"command message is malformed: a key is given )"
                R"(twice"})"}));
}

// JSON.stringify writes half of a surrogate pair (a text cut inside an emoji)
// as a backslash-u escape that the reader refuses. It is the argument's fault, not a
// forged message: only a command reading that argument is refused.
TEST(CommandChannel, ALoneSurrogateSpoilsTheArgumentItIsIn) {
  auto app = build(read_arguments({"pair", "escaped", "high", "low", "\ufffd"}));
  const auto reply =
      app->invoke("main", parse(kOrigin + "/"), "native_echo",
                  R"({"pair":"\ud83d\ude9a","escaped":"\\ud83d","high":{"t":["x\uD83Dy\ud83d"]},)"
                  R"("low":"\ude9a\ud83d","\udc00":1})");
  EXPECT_EQ(text(reply),
            "{\"pair\":\"\U0001F69A\",\"escaped\":\"\\\\ud83d\","
            R"("high":"invalid args `high` for command `native_echo`: lone UTF-16 surrogate )"
            R"(`\\uD83D` in a string",)"
            R"("low":"invalid args `low` for command `native_echo`: lone UTF-16 surrogate )"
            R"(`\\ude9a` in a string",)"
            "\"\uFFFD\":\"invalid args `\uFFFD` for command `native_echo`: lone UTF-16 "
            "surrogate `\\\\udc00` in a string\"}");

  // At the message's own level it spoils the message; in the secret, the
  // message is not the window's.
  EXPECT_EQ(post(*app, R"(,"name":"native_echo\ud83d","args":{})"),
            (std::vector<std::string>{R"({"ok":false,"error":"command message is malformed: )"
                                      R"(lone UTF-16 surrogate `\\ud83d` in a string"})"}));
  std::vector<std::string> replies;
  app->post_message("main", parse(kOrigin + "/"),
                    R"({"secret":"\ud83d","name":"native_echo","args":{}})",
                    [&](std::string reply) { replies.push_back(std::move(reply)); });
  EXPECT_EQ(replies, (std::vector<std::string>{
                         R"({"ok":false,"error":"command refused: calls are accepted only from )"
                         R"(the top frame's command entry"})"}));
}

// A command that takes no arguments answers whatever the page passed; one
// that reads an argument refuses arguments that are not an object.
TEST(CommandChannel, ArgumentsThatAreNotAnObjectFailOnlyACommandReadingOne) {
  auto app = build(read_arguments({"a"}));
  EXPECT_EQ(text(app->invoke("main", parse(kOrigin + "/"), "native_echo", "[1]")),
            R"({"a":"arguments of native_echo must be an object"})");
  auto ignoring = build([](platform::App&, const platform::CommandCall&) {
    return std::optional<platform::CommandAnswer>(platform::CommandResult(1));
  });
  for (const char* args : {"[1]", "7", R"("a")", "true"}) {
    EXPECT_EQ(text(ignoring->invoke("main", parse(kOrigin + "/"), "native_echo", args)), "1")
        << args;
  }
}

TEST(CommandChannel, ADeferredAnswerReachesThePageOnce) {
  platform::Respond kept;
  auto app = build([&](platform::App&, const platform::CommandCall&) {
    return std::optional<platform::CommandAnswer>(
        platform::DeferredResult([&](platform::Respond respond) { kept = std::move(respond); }));
  });
  std::vector<std::string> replies;
  app->post_message("main", parse(kOrigin + "/"),
                    R"({"secret":)" + nlohmann::json(app->window("main")->secret()).dump() +
                        R"(,"name":"native_echo","args":null})",
                    [&](std::string reply) { replies.push_back(std::move(reply)); });
  EXPECT_TRUE(replies.empty());
  ASSERT_TRUE(kept);
  kept(std::unexpected(nlohmann::ordered_json("later")));
  kept(nlohmann::ordered_json(1));
  EXPECT_EQ(replies, (std::vector<std::string>{R"({"ok":false,"error":"later"})"}));
}

TEST(CommandChannel, EntryScriptCarriesTheSecretAsAStringLiteral) {
  const std::string script = platform::detail::command_entry_script("ab\"cd");
  EXPECT_NE(script.find(R"((function (secret, handlerName, entryName))"), std::string::npos);
  EXPECT_NE(script.find(R"(})("ab\"cd", "webshellCommand", "__WEBSHELL_IPC__");)"),
            std::string::npos);
  EXPECT_EQ(platform::detail::random_secret().size(), 32u);
  EXPECT_NE(platform::detail::random_secret(), platform::detail::random_secret());
}

}  // namespace
