// Addresses of the boot page, the compiled-in page every shell window starts
// on: the probe of the product origin with the product path to go on to, the
// sign-in help screen and the screens shown in place of a failed page.
#pragma once

#include <string>
#include <string_view>

#include "url/url.hpp"

namespace ostrel {

// The boot page with `path` set to a product path: the page probes the
// product origin and then replaces itself with that path there.
url::Url boot_page_url(std::string_view path);
// The query of boot_page_url(path), without its "?".
std::string boot_page_query(std::string_view path);
// The boot page showing the sign-in help screen.
url::Url sign_in_help_url();
// Whether `url` is a page of the boot page's origin.
bool is_boot_page(const url::Url& url);

// Why the boot page stands in for a product page that could not be shown.
enum class FailureScreen { Offline, Insecure, Crashed };

// "offline", "insecure" or "crashed", as the boot page's query and the log
// lines name the screen.
std::string_view reason_of(FailureScreen screen);

// The boot page showing the screen for a failure of `page`; its Try again
// or Reload button goes back to the page's product path. A page elsewhere
// than `product_origin` has no path there, and the button leads to the
// boot page's default path.
url::Url failure_screen_url(FailureScreen screen, const url::Url& page,
                            const url::Url& product_origin);

}  // namespace ostrel
