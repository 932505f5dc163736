#pragma once

// The scripts that tell a window about links the engine cannot place, and
// the names of the message handlers they report to.

#include <string>
#include <string_view>

namespace platform::gtk {

// In subframes: holds back clicks on links to schemes without a Referer
// that load into the frame itself, and reports their URL.
inline constexpr std::string_view kSubframeLinkHandlerName = "webshellSubframeLink";
std::string subframe_link_script();

// In the top frame: reports every download link to a blob: or data: URL
// that the page follows, as the window's secret, a space and the URL.
inline constexpr std::string_view kDownloadLinkHandlerName = "webshellDownloadLink";
std::string download_link_script(std::string_view secret);

}  // namespace platform::gtk
