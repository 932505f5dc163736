// The in-memory backend refuses what the real backends refuse, so that a
// program's unit tests never pass on a request no real window carries out.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/test_app.hpp"

namespace {

using platform::testing::TestApp;

platform::WindowSettings window(std::string label, std::string url) {
  platform::WindowSettings settings;
  settings.label = std::move(label);
  settings.url = std::move(url);
  return settings;
}

// The run has to come first, since last_built() hands over the app it made. EXPECT_EQ does not
// stop the test: after a failed run the caller still gets whatever last_built() returns.
std::shared_ptr<TestApp> build() {
  platform::Manifest manifest;
  manifest.bundle_id = "com.example.Fake";
  manifest.asset_scheme = "fake";
  platform::Builder builder;
  EXPECT_EQ(builder.run(manifest), 0);
  return TestApp::last_built();
}

TEST(TestingBackend, WindowsLoadOnlyWhatAWebViewShowsAsAPage) {
  auto app = build();
  auto main = app->create_window(window("main", "index.html"));
  ASSERT_TRUE(main) << main.error();
  struct Case {
    const char* url;
    const char* answer;  // the refusal, or "loaded"
  };
  for (const Case& row : {
           Case{"https://product.example/app", "loaded"},
           Case{"http://127.0.0.1:1/", "loaded"},
           Case{"fake://localhost/index.html", "loaded"},
           Case{"about:blank", "loaded"},
           Case{"data:text/html,hi", "loaded"},
           Case{"blob:https://product.example/1", "loaded"},
           Case{"mailto:a@example.com", "window main cannot load mailto: URLs as a page"},
           Case{"javascript:document.title='ran'",
                "window main cannot load javascript: URLs as a page"},
           Case{"file:///etc/passwd", "window main cannot load file: URLs as a page"},
           Case{"ftp://example.com/x", "window main cannot load ftp: URLs as a page"},
       }) {
    // One window takes all the rows in turn, so a refusal must also leave it able to load the next
    // one. The result of parse() is unwrapped unchecked, so even the URLs the window refuses have
    // to parse.
    const platform::Status status = (*main)->navigate(url::Url::parse(row.url).value());
    EXPECT_EQ(status ? "loaded" : status.error(), row.answer) << row.url;
  }
  // Only the six accepted rows are recorded, in table order; the four refused ones leave no trace,
  // and neither does index.html, the URL the window was created with.
  EXPECT_EQ(app->window("main")->navigations(),
            (std::vector<std::string>{"https://product.example/app", "http://127.0.0.1:1/",
                                      "fake://localhost/index.html", "about:blank",
                                      "data:text/html,hi", "blob:https://product.example/1"}));
}

TEST(TestingBackend, WindowsNeedALabelAndAUrl) {
  auto app = build();
  const auto unlabelled = app->create_window(window("", "index.html"));
  EXPECT_EQ(unlabelled.error(), "a window needs a label");
  // The bracket that opens the IPv6 address is never closed, so this URL cannot parse.
  const auto unparsable = app->create_window(window("main", "https://[::1"));
  ASSERT_FALSE(unparsable);
  EXPECT_TRUE(unparsable.error().starts_with("invalid window URL https://[::1: "))
      << unparsable.error();
  // A refused creation must not leave a window registered under its label.
  EXPECT_EQ(app->window("main"), nullptr);
}

}  // namespace
