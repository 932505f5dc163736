#include "navigation_policy.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "config.hpp"
#include "platform/assets.hpp"

namespace ostrel {
namespace {

using Action = NavigationDecision::Action;

// Some redirects of the product arrive with their location written twice,
// joined by an encoded ", " ("/dashboard,%20/dashboard").
// Returns the single path when the URL has that shape on the product's own
// scheme and host (https in a release build; a build against a local
// plain-http product server repairs its URLs the same way).
std::optional<std::string> repaired_doubled_path(const url::Url& product_origin,
                                                 const url::Url& url) {
  if (url.scheme() != product_origin.scheme() || url.hostname() != product_origin.hostname()) {
    return std::nullopt;
  }
  constexpr std::string_view separator = ",%20";
  const std::string_view path = url.pathname();
  const auto split = path.find(separator);
  if (split == std::string_view::npos) return std::nullopt;
  const std::string_view before = path.substr(0, split);
  const std::string_view after = path.substr(split + separator.size());
  if (before.empty() || before != after || !before.starts_with('/')) return std::nullopt;
  return std::string(before);
}

bool is_in_place_host(const url::Url& product_origin, std::string_view host) {
  return host == product_origin.hostname() ||
         std::ranges::find(kServiceHosts, host) != kServiceHosts.end();
}

bool is_browser_only_sign_in(const url::Url& url) {
  const std::string_view host = url.hostname();
  if (std::ranges::find(kBrowserOnlySignInHosts, host) != kBrowserOnlySignInHosts.end()) {
    return true;
  }
  return host == kGitHubHost && url.pathname().starts_with(kGitHubSignInPathPrefix);
}

Action classify(const url::Url& product_origin, const url::Url& url) {
  // The boot page's origin, in each form the platform reports it in.
  if (platform::is_asset_origin(kShellKind, url)) return Action::Load;
  if (url.href() == "about:blank" || url.href() == "about:srcdoc") return Action::Load;
  const std::string_view scheme = url.scheme();
  if (platform::is_web_scheme(scheme)) {
    if (!url.has_host()) return Action::Block;
    const bool https = scheme == "https";
    if (https && is_in_place_host(product_origin, url.hostname())) return Action::Load;
    // The product origin itself on any port: this also lets a build against
    // a plain-http local product server keep its pages in the window.
    if (scheme == product_origin.scheme() && url.hostname() == product_origin.hostname()) {
      return Action::Load;
    }
    if (https && is_browser_only_sign_in(url)) return Action::ShowSignInHelp;
    return Action::OpenExternally;
  }
  if (scheme == "mailto" || scheme == "tel") return Action::OpenExternally;
  return Action::Block;
}

// Schemes whose loads get a response, where the engine tells the frame:
// every page scheme but about:, whose documents the engine makes itself.
bool answered_with_response(std::string_view scheme) {
  return platform::is_page_scheme(scheme) && scheme != "about";
}

}  // namespace

NavigationDecision decide_top_frame(const url::Url& product_origin, const url::Url& url) {
  if (auto repaired_path = repaired_doubled_path(product_origin, url)) {
    url::Url repaired = url;
    repaired.set_pathname(*repaired_path);
    return {Action::Repair, std::move(repaired)};
  }
  return {classify(product_origin, url), url};
}

NavigationDecision decide_frame(const url::Url& product_origin,
                                const platform::NavigationRequest& request) {
  const url::Url& url = request.url;
  switch (request.frame) {
    case platform::Frame::Top:
      return decide_top_frame(product_origin, url);
    case platform::Frame::Sub:
      // Whatever the engine loads as a page, a frame of the product's may show.
      return {platform::is_page_scheme(url.scheme()) ? Action::Load : Action::Block, url,
              /*subframe=*/true};
    case platform::Frame::Unknown:
      break;
  }
  // Whatever the top frame may show, a subframe may too; a scheme without a
  // response gives no later chance to tell the frames apart, and is judged
  // as the top frame's. Anything else is decided once the platform knows
  // the frame.
  NavigationDecision top = decide_top_frame(product_origin, url);
  if (top.action == Action::Repair || top.action == Action::Load ||
      !answered_with_response(url.scheme())) {
    return top;
  }
  return {Action::DecideOnResponse, url};
}

}  // namespace ostrel
