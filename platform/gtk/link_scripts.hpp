#pragma once

// The scripts that tell a window about links and forms the engine cannot
// place, the script world they run in, and the names of the message
// handlers they report to.

#include <string>
#include <string_view>

namespace platform::gtk {

// The script world of the window's own scripts in every frame, where the
// page's scripts can neither change what the document's elements answer
// nor post to the window's handlers.
inline constexpr const char* kNavigationWorld = "webshellNavigation";

// In subframes: holds back clicks on links to schemes without a Referer
// that load into the frame itself, and reports their URL.
inline constexpr std::string_view kSubframeLinkHandlerName = "webshellSubframeLink";
// In every frame: just before a link the user follows or a form submission
// that no listener cancelled navigates, reports which frame the navigation
// loads into, as "link " or "submission ", "top " or "sub " and its URL;
// not for one that opens a new window.
inline constexpr std::string_view kFrameReportHandlerName = "webshellFrameReport";
// Both of the above, in one script for the navigation world.
std::string navigation_report_script();

// In the top frame: reports every download link to a blob: or data: URL
// that the page follows, as the window's secret, a space and the URL.
inline constexpr std::string_view kDownloadLinkHandlerName = "webshellDownloadLink";
std::string download_link_script(std::string_view secret);

}  // namespace platform::gtk
