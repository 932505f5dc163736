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
  EXPECT_EQ(text(app->invoke("main", page, "native_echo", "[1]")),
            R"(error: "arguments of native_echo must be an object")");
  EXPECT_TRUE(reached.empty());

  EXPECT_EQ(text(app->invoke("main", page, "native_echo", R"({"a":[1,"two"]})")),
            R"({"a":[1,"two"]})");
  EXPECT_EQ(text(app->invoke("main", page, "native_echo", "null")), "{}");
  EXPECT_EQ(reached, (std::vector<std::string>(2, "native_echo main " + kOrigin + "/app")));
}

// The reader keeps the last of two equal keys; the channel notes each one so
// that a command reading that argument is refused, and only that argument.
TEST(CommandChannel, AKeyGivenTwiceSpoilsTheArgumentItIsIn) {
  auto app = build([](platform::App&, const platform::CommandCall& call) {
    nlohmann::ordered_json read;
    for (const char* key : {"good", "bad", "twice", "absent"}) {
      auto value = platform::command_argument(call, key);
      read[key] = value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(value.error());
    }
    return std::optional<platform::CommandAnswer>(platform::CommandResult(read));
  });
  const auto reply =
      app->invoke("main", parse(kOrigin + "/"), "native_echo",
                  R"({"good":{"x":[{"y":1}]},"bad":[{"k":1,"k":2}],"twice":1,"twice":2})");
  EXPECT_EQ(text(reply),
            R"({"good":{"x":[{"y":1}]},)"
            R"("bad":"invalid args `bad` for command `native_echo`: duplicate key `k`",)"
            R"("twice":"invalid args `twice` for command `native_echo`: duplicate key `twice`",)"
            R"("absent":"invalid args `absent` for command `native_echo`: missing required key )"
            R"(`absent`"})");

  std::vector<std::string> replies;
  app->post_message("main", parse(kOrigin + "/"),
                    R"({"secret":)" + nlohmann::json(app->window("main")->secret()).dump() +
                        R"(,"name":"native_echo","name":"native_echo","args":{}})",
                    [&](std::string reply) { replies.push_back(std::move(reply)); });
  EXPECT_EQ(replies, (std::vector<std::string>{
                         R"({"ok":false,"error":"command message is malformed: a key is given )"
                         R"(twice"})"}));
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
