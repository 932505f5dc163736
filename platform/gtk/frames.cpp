// Which frame a navigation loads into (frames.hpp).

#include "frames.hpp"

#include <utility>

#include "browsing.hpp"
#include "link_scripts.hpp"
#include "sources.hpp"

namespace platform::gtk {
namespace {

bool is_main_resource_load(WebKitNavigationType type) {
  return type == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
         type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
         type == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
}

}  // namespace

std::string origin_of(const char* uri) {
  if (uri == nullptr) return {};
  auto parsed = url::Url::parse(uri);
  return parsed ? parsed->origin().serialize() : std::string();
}

Frame frame_of(WebKitNavigationAction* action, std::string_view committed_origin) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* referer =
      headers != nullptr ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  // The engine does not say which frame a navigation is for, but its
  // Referer names the document that started it (or only that document's
  // origin, across origins). A document of another origin than the one the
  // top frame shows is in a subframe, and a subframe's links and forms load
  // into that subframe.
  if (referer != nullptr && origin_of(referer) != committed_origin) return Frame::Sub;
  // A link or form of the top document loads into the top frame unless it
  // names a frame as its target.
  if (is_main_resource_load(webkit_navigation_action_get_navigation_type(action))) {
    const char* target = webkit_navigation_action_get_frame_name(action);
    if (target == nullptr || *target == '\0' || std::string_view(target) == "_self" ||
        std::string_view(target) == "_top") {
      return Frame::Top;
    }
  }
  // Everything else (a script setting a location, a frame's src, a redirect,
  // history) may be for either frame. Where the program needs to know, the
  // top document is asked whether one of its frames loads the URL
  // (ask_for_frame); redirects and history wait for the response, which says.
  return Frame::Unknown;
}

bool may_ask_for_frame(WebKitNavigationAction* action) {
  // A redirect continues a load that may be any frame's, and history and
  // reloads bring back what a frame showed: the page's elements do not
  // tell those apart.
  if (webkit_navigation_action_is_redirect(action)) return false;
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return false;
    default:
      return true;
  }
}

void ask_for_frame(WebKitWebView* view, std::string_view url,
                   std::function<void(std::optional<bool> in_a_frame, std::string why)> answer) {
  const std::string script = detail::frame_holder_script(url);
  auto ready = when_ready([answer = std::move(answer)](GObject* source, GAsyncResult* result) {
    GErrorPtr error;
    auto value = adopt(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    if (!value || !jsc_value_is_boolean(value.get())) {
      answer(std::nullopt, error ? error.message() : std::string("no answer"));
      return;
    }
    answer(jsc_value_to_boolean(value.get()) != 0, {});
  });
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, kNavigationWorld, nullptr, nullptr,
                                      ready.callback, ready.data);
}

}  // namespace platform::gtk
