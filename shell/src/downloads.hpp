// Downloads: a window keeps a download only while it shows a page of the
// product origin, and tells the user by notification when a kept one was
// saved or failed; a click on the notice brings the window forward.
#pragma once

#include <optional>
#include <string_view>

#include "platform/app.hpp"
#include "url/url.hpp"

namespace ostrel {

bool keep_download(const url::Url& product_origin, const std::optional<url::Url>& page);

// Notifies the end of a kept download of the window labelled `label`.
void report_download(platform::App& app, std::string_view label,
                     const platform::DownloadOutcome& outcome);

}  // namespace ostrel
