/*
 * Sorts incoming links by trying the directory reader first and handing whatever it refuses to the
 * TMS forward. Links arriving while the shell runs are each opened in turn, whereas launch links
 * are reduced to one route that the caller opens. Failures are logged and do not stop the rest of
 * a batch.
 */
#include "link_dispatch.hpp"

#include <optional>
#include <string>
#include <utility>

#include "link_reader.hpp"
#include "platform/log.hpp"
#include "rate_limit.hpp"
#include "windows.hpp"

namespace ostrel {
namespace {

std::string rendered_links(const std::vector<url::Url>& urls) {
  std::string text = "[";
  for (const url::Url& link : urls) {
    // The text starts as "[", so a size above 1 means a link is already written and a separator is
    // due.
    if (text.size() > 1) text += ", ";
    text += platform::log::quoted(link.href());
  }
  return text + "]";
}

}  // namespace

void forward_tms_link(const Shell& shell, platform::App& app, std::string_view text) {
  auto target = tms_url_for_link(shell.environment.tms_origin, text);
  if (!target) {
    platform::log::warn(kLinksLogTarget, "ignored a deep link: " + target.error());
    return;
  }
  // Asked only once the link has proved to be a TMS link, so a malformed one never reaches the
  // throttle.
  if (!shell.external_opens->admit(shell.environment.now())) {
    platform::log::warn(kLinksLogTarget, "dropped a rapid TMS link forward");
    return;
  }
  if (auto opened = app.open_url(target->href()); !opened) {
    platform::log::warn(kLinksLogTarget, "could not forward a TMS link: " + opened.error());
    return;
  }
  platform::log::info(kLinksLogTarget, "forwarded a TMS link to the browser");
}

void handle_open_urls(const Shell& shell, platform::App& app, const std::vector<url::Url>& urls) {
  for (const url::Url& link : urls) {
    auto route = route_for_deep_link(link.href());
    if (!route) {
      // The directory's reason is not logged: the link may well be a TMS
      // link, and the forward logs its own reasons.
      forward_tms_link(shell, app, link.href());
      continue;
    }
    platform::log::debug(
        kLinksLogTarget,
        "deep link to the " + std::string(window_kind_name(route->window)) + " window");
    // A window that fails to open costs only this link; the loop goes on to the next.
    if (auto opened = open_route(shell, app, *route); !opened) {
      platform::log::warn(kLinksLogTarget, "could not open a deep link: " + opened.error());
    }
  }
}

Route launch_route(const Shell& shell, platform::App& app, const std::vector<url::Url>& urls) {
  platform::log::debug(kLinksLogTarget, "launch deep links: " + rendered_links(urls));
  std::optional<Route> chosen;
  for (const url::Url& link : urls) {
    auto route = route_for_deep_link(link.href());
    if (!route) {
      // Forwarded even when a route is already chosen, so the browser may open as well as the
      // window.
      forward_tms_link(shell, app, link.href());
    } else if (!chosen) {
      // For two directory links, to carrier 12 and then carrier 34, the route for 12 is kept and
      // 34 is dropped without a log line.
      chosen = *std::move(route);
    }
  }
  return chosen.value_or(default_route());
}

}  // namespace ostrel
