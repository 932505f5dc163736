#include "navigation_policy.hpp"

#include <algorithm>
#include <string>

#include "config.hpp"
#include "platform/assets.hpp"
#include "platform/log.hpp"
#include "rate_limit.hpp"
#include "shared_state.hpp"
#include "windows.hpp"

namespace ostrel {
namespace {

enum class NavigationDecision { Allow, External, BrowserOnlySignIn, Deny };

std::string_view decision_name(NavigationDecision decision) {
  switch (decision) {
    case NavigationDecision::Allow:
      return "allow";
    case NavigationDecision::External:
      return "external";
    case NavigationDecision::BrowserOnlySignIn:
      return "browser-only-sign-in";
    case NavigationDecision::Deny:
      return "deny";
  }
  return "deny";
}

std::string_view product_host() { return product_origin().hostname(); }

// Some redirects of the product arrive with their location written twice,
// joined by an encoded ", " ("/dashboard,%20/dashboard").
// Returns the single path when the URL has that shape on the product's own
// scheme and host (https in a release build; a build against a local
// plain-http product server repairs its URLs the same way).
std::optional<std::string> repaired_doubled_path(const url::Url& url) {
  if (url.scheme() != product_origin().scheme() || url.hostname() != product_host()) {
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

bool is_in_place_host(std::string_view host) {
  return host == product_host() || std::ranges::find(kServiceHosts, host) != kServiceHosts.end();
}

bool is_browser_only_sign_in(const url::Url& url) {
  const std::string_view host = url.hostname();
  if (std::ranges::find(kBrowserOnlySignInHosts, host) != kBrowserOnlySignInHosts.end()) {
    return true;
  }
  return host == kGitHubHost && url.pathname().starts_with(kGitHubSignInPathPrefix);
}

NavigationDecision classify(const url::Url& url) {
  // The boot page's origin, in each form the platform reports it in.
  if (platform::is_asset_origin(kShellKind, url)) return NavigationDecision::Allow;
  if (url.href() == "about:blank" || url.href() == "about:srcdoc") {
    return NavigationDecision::Allow;
  }
  const std::string_view scheme = url.scheme();
  if (scheme == "https" || scheme == "http") {
    if (!url.has_host()) return NavigationDecision::Deny;
    const bool https = scheme == "https";
    if (https && is_in_place_host(url.hostname())) return NavigationDecision::Allow;
    // The product origin itself on any port: this also lets a build against
    // a plain-http local product server keep its pages in the window.
    if (scheme == product_origin().scheme() && url.hostname() == product_host()) {
      return NavigationDecision::Allow;
    }
    if (https && is_browser_only_sign_in(url)) return NavigationDecision::BrowserOnlySignIn;
    return NavigationDecision::External;
  }
  if (scheme == "mailto" || scheme == "tel") return NavigationDecision::External;
  return NavigationDecision::Deny;
}

// The host as the warning prints an optional text: Some("host") or None,
// the host quoted as log lines quote outside values.
std::string optional_host_text(const url::Url& url) {
  if (!url.has_host()) return "None";
  return "Some(" + platform::log::quoted(url.hostname()) + ")";
}

void open_external(platform::App& app, const url::Url& url) {
  auto& throttle = shared_record<ExternalOpenThrottle>(app);
  if (!throttle.allow_open(ExternalOpenThrottle::Clock::now())) {
    platform::log::warn(kWindowsLogTarget,
                        "dropped a rapid external open for host " + optional_host_text(url));
    return;
  }
  if (auto opened = app.open_url(url.href()); !opened) {
    platform::log::warn(kWindowsLogTarget, "could not open an external link: " + opened.error());
  }
}

// Schemes a subframe may load in place.
bool loads_in_subframe(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "about" || scheme == "data" ||
         scheme == "blob";
}

// Schemes whose loads get a response, where the engine tells the frame.
bool answered_with_response(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "data" || scheme == "blob";
}

std::string scheme_and_host(const url::Url& url) {
  return std::string(url.scheme()) + "://" + std::string(url.hostname());
}

platform::NavigationVerdict verdict(bool allow) {
  return allow ? platform::NavigationVerdict::Allow : platform::NavigationVerdict::Refuse;
}

}  // namespace

bool decide_navigation(platform::App& app, std::string_view label, const url::Url& url) {
  if (auto repaired_path = repaired_doubled_path(url)) {
    url::Url repaired = url;
    repaired.set_pathname(*repaired_path);
    platform::log::debug(kWindowsLogTarget, "repaired a doubled redirect location");
    navigate_shell_window(app, std::string(label), std::move(repaired));
    return false;
  }

  const NavigationDecision decision = classify(url);
  platform::log::debug(kWindowsLogTarget, "navigation " + scheme_and_host(url) + " -> " +
                                              std::string(decision_name(decision)));
  switch (decision) {
    case NavigationDecision::Allow:
      return true;
    case NavigationDecision::External:
      open_external(app, url);
      return false;
    case NavigationDecision::BrowserOnlySignIn:
      show_sign_in_help(app, std::string(label));
      return false;
    case NavigationDecision::Deny:
      platform::log::warn(kWindowsLogTarget,
                          "blocked navigation with scheme " + std::string(url.scheme()));
      return false;
  }
  return false;
}

platform::NavigationVerdict decide_frame_navigation(platform::App& app, std::string_view label,
                                                    const platform::NavigationRequest& request) {
  const url::Url& url = request.url;
  switch (request.frame) {
    case platform::Frame::Top:
      return verdict(decide_navigation(app, label, url));
    case platform::Frame::Sub: {
      const bool allow = loads_in_subframe(url.scheme());
      platform::log::debug(kWindowsLogTarget, "subframe navigation " + scheme_and_host(url) +
                                                  (allow ? " -> allow" : " -> deny"));
      if (!allow) {
        platform::log::warn(kWindowsLogTarget,
                            "blocked navigation with scheme " + std::string(url.scheme()));
      }
      return verdict(allow);
    }
    case platform::Frame::Unknown:
      break;
  }
  // Whatever the top frame may show, a subframe may too; a scheme without a
  // response gives no later chance to tell the frames apart, and is judged
  // as the top frame's. Anything else is decided once the platform knows
  // the frame.
  if (repaired_doubled_path(url) || classify(url) == NavigationDecision::Allow ||
      !answered_with_response(url.scheme())) {
    return verdict(decide_navigation(app, label, url));
  }
  platform::log::debug(kWindowsLogTarget, "navigation " + scheme_and_host(url) +
                                              " -> decided once its frame is known");
  return platform::NavigationVerdict::DecideOnResponse;
}

}  // namespace ostrel
