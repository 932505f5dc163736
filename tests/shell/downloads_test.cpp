// Which downloads a window keeps, and what the user is told when one ends.

#include <optional>
#include <string>

#include "shell_fixture.hpp"

namespace ostrel::test {
namespace {

using DownloadsTest = ShellTest;

TEST_F(DownloadsTest, OnlyAWindowShowingAProductPageKeepsADownload) {
  auto& main = started_main();
  const auto& keep = main.settings().handlers.on_download;
  ASSERT_TRUE(keep);
  const url::Url& origin = shell.environment.product_origin;
  EXPECT_TRUE(keep(parse(product("/dashboard/carriers?view=find"))));
  // Anything else the window may show: the boot page, a blank page, a
  // service host, the product host on another port or scheme.
  for (const std::string& page : std::vector<std::string>{
           std::string(boot_page_url("/x").href()), "about:blank",
           "https://checkout.stripe.com/pay",
           std::string(origin.scheme()) + "://" + std::string(origin.hostname()) + ":1/",
           std::string("ftp://") + std::string(origin.hostname()) + "/"}) {
    EXPECT_FALSE(keep(parse(page))) << page;
  }
  // Before the first page there is no page to trust.
  EXPECT_FALSE(keep(std::nullopt));
}

TEST_F(DownloadsTest, EndOfAKeptDownloadIsNotified) {
  const auto& report = started_main().settings().handlers.on_download_finished;
  ASSERT_TRUE(report);
  report({.file_name = "carriers (1).csv", .saved_path = "/home/u/Downloads/carriers (1).csv"});
  report({.file_name = "report.csv", .saved_path = platform::fail("No space left on device")});
  report({.file_name = "", .saved_path = platform::fail("Network error")});
  app.run_pending_tasks();
  using Shown = platform::testing::TestApp::ShownNotification;
  EXPECT_EQ(app.notifications(),
            (std::vector<Shown>{
                {"Download complete", "carriers (1).csv was saved."},
                {"Download failed", "report.csv could not be saved: No space left on device"},
                {"Download failed", "A download could not be saved: Network error"}}));
  // A click brings the download's window forward.
  const auto before = app.window("main")->requests().size();
  app.click_notification(0);
  EXPECT_EQ(app.window("main")->requests().size(), before + 3);
}

TEST_F(DownloadsTest, ANotificationThatCannotBeShownIsLogged) {
  const auto& report = started_main().settings().handlers.on_download_finished;
  app.fail_show_notification("no notification service");
  report({.file_name = "carriers.csv", .saved_path = "/tmp/carriers.csv"});
  app.run_pending_tasks();
  EXPECT_EQ(app.logs(), (std::vector<platform::testing::LogLine>{warn(
                            "could not show the download notification: no notification service")}));
}

}  // namespace
}  // namespace ostrel::test
