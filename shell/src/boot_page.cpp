/*
 * Builds the addresses of the boot page by putting form-encoded pairs on one fixed asset address.
 * The query tells the page what to do: `path` names the product path to go on to, and `reason`
 * picks a screen to show. A failure address carries both when the failed page was on the product's
 * origin.
 */
#include "boot_page.hpp"

#include <utility>

#include "config.hpp"
#include "platform/assets.hpp"

namespace ostrel {
namespace {

// The boot page's address on the asset scheme, without a query.
const url::Url& boot_page_base() {
  // Parsed once, on first use. Callers get a const reference and copy it before they set a query.
  static const url::Url base = [] {
    auto parsed = platform::asset_url(kShellKind, "/index.html");
    if (!parsed) verified_fact_failed("local page URL is valid");
    return *std::move(parsed);
  }();
  return base;
}

url::Url boot_page_with(const url::form::Pairs& pairs) {
  url::Url page = boot_page_base();
  page.set_search(url::form::serialize(pairs));
  return page;
}

}  // namespace

std::string boot_page_query(std::string_view path) {
  return url::form::serialize({{"path", std::string(path)}});
}

url::Url boot_page_url(std::string_view path) {
  return boot_page_with({{"path", std::string(path)}});
}

url::Url sign_in_help_url() { return boot_page_with({{"reason", "browser-sign-in"}}); }

bool is_boot_page(const url::Url& url) { return platform::is_asset_url(kShellKind, url); }

std::string_view reason_of(FailureScreen screen) {
  switch (screen) {
    case FailureScreen::Offline:
      return "offline";
    case FailureScreen::Insecure:
      return "insecure";
    case FailureScreen::Crashed:
      return "crashed";
  }
  return "offline";
}

url::Url failure_screen_url(FailureScreen screen, const url::Url& page,
                            const url::Url& product_origin) {
  url::form::Pairs pairs{{"reason", std::string(reason_of(screen))}};
  // Only the part after the origin is kept: a failed page at /orders?id=7#top gives the path
  // "/orders?id=7#top", which serialize then encodes.
  if (page.origin() == product_origin.origin()) {
    pairs.emplace_back("path", std::string(page.pathname()) + std::string(page.search()) +
                                   std::string(page.hash()));
  }
  return boot_page_with(pairs);
}

}  // namespace ostrel
