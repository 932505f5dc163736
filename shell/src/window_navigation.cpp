/*
 * Turns the policy's decisions into log lines, side effects and a verdict for the platform. Both
 * entry points ask the policy first and pass its answer to carry_out, which acts before it
 * returns. An external open happens within that call if the shared throttle admits it, whereas
 * moving a window to another page is spawned as a task that finds the window by its label.
 */
#include "window_navigation.hpp"

#include <utility>

#include "boot_page.hpp"
#include "platform/log.hpp"
#include "rate_limit.hpp"
#include "routes.hpp"

namespace ostrel {
namespace {

using Action = NavigationDecision::Action;

// Leaves out port, path and query, so log lines built from this show only where a navigation went,
// not what it carried.
std::string scheme_and_host(const url::Url& url) {
  return std::string(url.scheme()) + "://" + std::string(url.hostname());
}

// The host as the warning prints an optional text: Some("host") or None,
// the host quoted as log lines quote outside values.
std::string optional_host_text(const url::Url& url) {
  if (!url.has_host()) return "None";
  return "Some(" + platform::log::quoted(url.hostname()) + ")";
}

void open_external(const Shell& shell, platform::App& app, const url::Url& url) {
  // A refused open is dropped, not queued: after one admitted at 0 s, a request at 1.5 s is lost
  // and one at 2 s goes through.
  if (!shell.external_opens->admit(shell.environment.now())) {
    platform::log::warn(kWindowsLogTarget,
                        "dropped a rapid external open for host " + optional_host_text(url));
    return;
  }
  if (auto opened = app.open_url(url.href()); !opened) {
    platform::log::warn(kWindowsLogTarget, "could not open an external link: " + opened.error());
  }
}

// The debug line of a decision the policy took by its rules: "navigation"
// or "subframe navigation", where to, and the decision's name.
void log_decision(const NavigationDecision& decision, std::string_view name) {
  platform::log::debug(kWindowsLogTarget,
                       (decision.subframe ? "subframe navigation " : "navigation ") +
                           scheme_and_host(decision.url) + " -> " + std::string(name));
}

platform::NavigationVerdict carry_out(const Shell& shell, platform::App& app,
                                      std::string_view label, const NavigationDecision& decision) {
  const url::Url& url = decision.url;
  switch (decision.action) {
    case Action::Load:
      log_decision(decision, "allow");
      return platform::NavigationVerdict::Allow;
    case Action::Repair:
      platform::log::debug(kWindowsLogTarget, "repaired a doubled redirect location");
      // The doubled address is refused and the repaired one requested separately. The path was cut
      // at its first separator, so "/a,%20/a" becomes "/a", which the policy cannot choose to
      // repair again.
      navigate_shell_window(app, std::string(label), url);
      return platform::NavigationVerdict::Refuse;
    case Action::OpenExternally:
      log_decision(decision, "external");
      open_external(shell, app, url);
      return platform::NavigationVerdict::Refuse;
    case Action::ShowSignInHelp:
      log_decision(decision, "browser-only-sign-in");
      show_sign_in_help(app, std::string(label));
      return platform::NavigationVerdict::Refuse;
    case Action::Block:
      log_decision(decision, "deny");
      platform::log::warn(kWindowsLogTarget,
                          "blocked navigation with scheme " + std::string(url.scheme()));
      return platform::NavigationVerdict::Refuse;
    // Nothing has been opened or blocked at this point; the verdict hands the question back to the
    // platform until the response arrives.
    case Action::DecideOnResponse:
      log_decision(decision, "decided once its frame is known");
      return platform::NavigationVerdict::DecideOnResponse;
  }
  // Each action above returns, so only a value outside the enum gets here, and it is refused.
  return platform::NavigationVerdict::Refuse;
}

// Sends the window to `url` on the main loop; `what` names the navigation in
// the warning when it fails.
void navigate_later(platform::App& app, std::string label, url::Url url, std::string_view what) {
  // The task may run after the caller has returned, so it owns the label and URL. The application
  // is held by reference and must outlive the task, and `what` is only a view, so callers need to
  // pass text that lasts, such as a literal.
  app.spawn([&app, label = std::move(label), url = std::move(url), what] {
    platform::Window* window = app.get_window(label);
    if (!window) return;
    if (auto navigated = window->navigate(url); !navigated) {
      platform::log::warn(kWindowsLogTarget,
                          "could not " + std::string(what) + ": " + navigated.error());
    }
  });
}

}  // namespace

bool decide_navigation(const Shell& shell, platform::App& app, std::string_view label,
                       const url::Url& url) {
  // The top-frame policy never answers DecideOnResponse, so false means the navigation was refused
  // and its matching action already taken or scheduled.
  return carry_out(shell, app, label, decide_top_frame(shell.environment.product_origin, url)) ==
         platform::NavigationVerdict::Allow;
}

platform::NavigationVerdict decide_frame_navigation(const Shell& shell, platform::App& app,
                                                    std::string_view label,
                                                    const platform::NavigationRequest& request) {
  return carry_out(shell, app, label, decide_frame(shell.environment.product_origin, request));
}

void navigate_shell_window(platform::App& app, std::string label, url::Url url) {
  navigate_later(app, std::move(label), std::move(url), "navigate a shell window");
}

void show_sign_in_help(platform::App& app, std::string label) {
  navigate_later(app, std::move(label), sign_in_help_url(), "show the sign-in help page");
}

}  // namespace ostrel
