#pragma once

// The check that stands between a page's command call and the program's
// command handler: a call passes only when one of the manifest's permission
// sets grants the command to the calling window for the calling page.

#include <string>
#include <string_view>

#include "platform/manifest.hpp"
#include "platform/result.hpp"
#include "url/url.hpp"

namespace platform::detail {

// "allow-" followed by the command name with every "_" replaced by "-".
std::string allow_permission(std::string_view command);

// Whether `page` matches a URL pattern such as "https://example.com/*":
// same scheme, host and port, and a path that starts with the pattern's
// path up to its final "*" (or equals it when there is no "*").
bool matches_url_pattern(std::string_view pattern, const url::Url& page);

// Succeeds when a permission set of `manifest` names the command's allow
// permission, the window label exactly, and admits the page; otherwise the
// error says which of the three failed.
Status check_command(const Manifest& manifest, std::string_view command,
                     std::string_view window_label, const url::Url& page);

}  // namespace platform::detail
