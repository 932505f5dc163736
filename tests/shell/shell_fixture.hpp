// A shell on the in-memory platform, with the shared records the assembly
// registers.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assembly.hpp"
#include "config.hpp"
#include "platform/testing/test_app.hpp"
#include "rate_limit.hpp"
#include "windows.hpp"

namespace ostrel::test {

inline platform::Manifest test_manifest() {
  platform::Manifest manifest;
  manifest.product_name = std::string(kProductName);
  manifest.version = "0.1.2";
  manifest.bundle_id = "com.ostrel.directory";
  manifest.asset_scheme = std::string(kShellKind);
  manifest.deep_link_schemes = {"ostrel"};
  return manifest;
}

inline url::Url parse(std::string_view text) {
  auto parsed = url::Url::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(url::Url::parse("about:blank").value());
}

inline platform::testing::LogLine debug(std::string message) {
  return {platform::log::Level::Debug, std::string(kWindowsLogTarget), std::move(message)};
}

inline platform::testing::LogLine warn(std::string message) {
  return {platform::log::Level::Warn, std::string(kWindowsLogTarget), std::move(message)};
}

class ShellTest : public ::testing::Test {
 protected:
  ShellTest() { manage_shared_records(app.state()); }

  // Opens `route` and expects it to succeed.
  void open(const Route& route) {
    auto opened = open_route(app, route);
    ASSERT_TRUE(opened.has_value()) << opened.error();
  }

  ExternalOpenThrottle& throttle() { return *app.state().try_get<ExternalOpenThrottle>(); }

  platform::testing::TestWindow& window(std::string_view label) {
    auto* found = app.window(label);
    EXPECT_NE(found, nullptr) << label;
    return *found;
  }

  // The main window, open and past its first page load start.
  platform::testing::TestWindow& started_main() {
    open(default_route());
    app.fire_page_load("main", boot_page_url(default_route().path),
                       platform::PageLoadEvent::Started);
    app.clear_logs();
    return window("main");
  }

  platform::testing::TestApp app{test_manifest()};
};

}  // namespace ostrel::test
