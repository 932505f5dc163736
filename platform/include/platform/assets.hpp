#pragma once

#include <string_view>

#include "platform/result.hpp"
#include "url/url.hpp"

namespace platform {

// Addresses of the files packaged into the program. `scheme` is the asset
// scheme's word (the manifest's asset_scheme); the platform decides what the
// addresses look like, so a program never writes them out itself.

// The address the platform serves the packaged file at `path` under. The
// path is absolute and may carry a query ("/index.html?path=%2F"). Fails
// when the word or the path does not make a URL.
Result<url::Url> asset_url(std::string_view scheme, std::string_view path);

// Whether `url` is an address that asset_url gives, whatever its path: a
// packaged file as the platform serves it.
bool is_asset_url(std::string_view scheme, const url::Url& url);

// Whether `url` belongs to the packaged files' origin in any of the forms a
// web engine reports it in: the form asset_url gives, or the http and https
// forms that engines serving custom schemes over http use, on any port.
bool is_asset_origin(std::string_view scheme, const url::Url& url);

}  // namespace platform
