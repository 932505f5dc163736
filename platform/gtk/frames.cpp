// Which frame a navigation loads into (frames.hpp).

#include "frames.hpp"

#include <utility>

#include "browsing.hpp"
#include "link_scripts.hpp"
#include "sources.hpp"

namespace platform::gtk {

// Runs a generated script in the page and returns before its result is in; the completion callback
// turns that result into the answer.
void ask_for_frame(WebKitWebView* view, std::string_view url, detail::NavigationSource source,
                   std::function<void(std::optional<bool> in_a_frame, std::string why)> answer) {
  const std::string script = detail::frame_holder_script(url, source);
  // The callback owns `answer`, since it runs after this function has returned; its `source` is
  // the web view, not the navigation source.
  auto ready = when_ready([answer = std::move(answer)](GObject* source, GAsyncResult* result) {
    GErrorPtr error;
    auto value = adopt(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    // A script that fails sets `error`; one that yields a non-boolean, such as undefined, sets
    // none and reports "no answer".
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
