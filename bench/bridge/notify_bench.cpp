// The shell's own cost of one admitted native_notify: the command channel's
// reading of the message, the permission check, the text checks, the limiter
// and the hand-over to the notification facility (the in-memory backend's,
// which only records). Prints nanoseconds per call; never fails.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "assembly.hpp"
#include "config.hpp"
#include "platform/testing/test_app.hpp"
#include "routes.hpp"

int main() {
  using Clock = std::chrono::steady_clock;
  // Each call comes a minute after the one before, so every one is admitted.
  Clock::time_point now{};
  ostrel::Environment environment = ostrel::compiled_environment();
  environment.now = [&now] { return now; };
  const std::string origin = environment.product_origin.origin().serialize();
  platform::Manifest manifest;
  manifest.bundle_id = "com.ostrel.directory";
  manifest.version = "0.1.2";
  manifest.asset_scheme = std::string(ostrel::kShellKind);
  manifest.capabilities = {{.identifier = "native-commands",
                            .windows = {"main"},
                            .packaged_pages = true,
                            .url_patterns = {origin + "/*"},
                            .permissions = {"allow-native-notify", "allow-native-info"}}};
  if (!ostrel::assemble(environment).run(manifest)) return 1;
  auto app = platform::testing::TestApp::last_built();
  const url::Url page = ostrel::app_url(environment.product_origin, "/dashboard").value();
  const std::string request =
      R"({"request":{"title":"  Load booked for carrier 80806  ","body":"Pickup at 09:00 in Omaha, NE.\nDelivery tomorrow."}})";

  constexpr int kRounds = 21;
  constexpr int kCalls = 2000;
  std::vector<double> per_call;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = Clock::now();
    for (int i = 0; i < kCalls; ++i) {
      now += std::chrono::seconds(61);
      app->invoke("main", page, "native_notify", request);
    }
    per_call.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                       kCalls);
  }
  std::ranges::sort(per_call);
  std::printf(
      "admitted native_notify up to the facility hand-over: median %.0f ns, best %.0f ns "
      "(%d rounds of %d calls)\n",
      per_call[kRounds / 2], per_call.front(), kRounds, kCalls);
  return 0;
}
