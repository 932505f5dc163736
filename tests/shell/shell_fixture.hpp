// A shell on the in-memory platform: a shell made for a test environment,
// whose clock stands still until the test moves it, and an app whose
// facilities are the ones the assembly registers.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assembly.hpp"
#include "boot_page.hpp"
#include "config.hpp"
#include "platform/testing/test_app.hpp"
#include "rate_limit.hpp"
#include "routes.hpp"
#include "windows.hpp"

namespace ostrel::test {

// The two sets of origins unit tests run against, whatever the build's: a
// plain-http product server on loopback, as the engine and end-to-end tests
// use, and the release origins.
struct Origins {
  const char* name;
  std::string_view product;
  std::string_view tms;
};
inline constexpr Origins kLoopback{"Loopback", "http://127.0.0.1:47801", "http://127.0.0.1:47802"};
inline constexpr Origins kRelease{"Release", "https://ostrel.com", "https://tms.ostrel.com"};

inline void PrintTo(const Origins& origins, std::ostream* out) { *out << origins.name; }

inline platform::Manifest test_manifest() {
  platform::Manifest manifest;
  manifest.product_name = std::string(kProductName);
  manifest.version = "0.1.2";
  manifest.bundle_id = "com.ostrel.directory";
  manifest.asset_scheme = std::string(kShellKind);
  manifest.deep_link_schemes = {"ostrel"};
  return manifest;
}

// The facilities the assembly registers that the shell's code calls.
inline std::vector<platform::Facility> shell_facilities() {
  return {platform::DeepLink{}, platform::Notification{}, platform::UrlOpener{}};
}

inline url::Url parse(std::string_view text) {
  auto parsed = url::Url::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(url::Url::parse("about:blank").value());
}

// The href of a product path on the loopback origin; also for tables that
// are built before any test runs.
inline std::string product(std::string_view path) {
  const auto origin = url::Url::parse(kLoopback.product).value();
  return std::string(app_url(origin, path).value().href());
}

inline platform::testing::LogLine debug(std::string message) {
  return {platform::log::Level::Debug, std::string(kWindowsLogTarget), std::move(message)};
}

inline platform::testing::LogLine warn(std::string message) {
  return {platform::log::Level::Warn, std::string(kWindowsLogTarget), std::move(message)};
}

class ShellTest : public ::testing::Test {
 protected:
  explicit ShellTest(const Origins& origins = kLoopback)
      : shell(make_shell(environment_for(origins.product, origins.tms))) {
    shell.environment.now = [this] { return now; };
    EXPECT_TRUE(app.start_facilities(shell_facilities()).has_value());
  }

  // Opens `route` and expects it to succeed.
  void open(const Route& route) {
    auto opened = open_route(shell, app, route);
    ASSERT_TRUE(opened.has_value()) << opened.error();
  }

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

  // An arbitrary reading of the monotonic clock; only differences matter.
  Clock::time_point now = Clock::time_point{} + std::chrono::hours(1000);
  Shell shell;
  platform::testing::TestApp app{test_manifest()};
};

}  // namespace ostrel::test
