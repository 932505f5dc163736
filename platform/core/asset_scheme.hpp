#pragma once

// What the asset scheme answers, as every backend serves it: the packaged
// file for a request, its response headers and the content security policy
// of packaged pages. A backend only hands the answer to its web engine.

#include <string>
#include <utility>
#include <vector>

#include "platform/manifest.hpp"
#include "platform/result.hpp"
#include "url/url.hpp"

namespace platform::detail {

struct AssetAnswer {
  const Asset* asset = nullptr;
  // Every header of the response, the content type among them.
  std::vector<std::pair<std::string, std::string>> headers;
};

// The answer to a request for `url`: the packaged file for its path (the
// path itself, then the path with ".html", then the path's "index.html",
// and finally the root page, "/index.html") with its headers. A URL that is
// not a packaged file's address, or a manifest without a page to fall back
// on, is refused with the reason.
Result<AssetAnswer> answer_asset_request(const Manifest& manifest, const url::Url& url);

// The content security policy of packaged HTML pages: the manifest's
// directives in order, with the packaged scripts' hashes in script-src.
std::string content_security_policy(const Manifest& manifest);

}  // namespace platform::detail
