// The page's focus on its own document (document_focus.hpp).

#include "document_focus.hpp"

namespace platform::gtk {
namespace {

// A world of its own, so that nothing the page defines changes what this
// script calls. The attribute stays until the focus moves on within the
// page: taken away at once, the engine would report nothing. The scroll
// position stays where the page has put it, and no focus ring is drawn
// where the engine knows the option.
constexpr const char* kWorld = "platform-document-focus";
constexpr const char* kScript = R"js(
(function () {
  function focusOn(target) {
    if (!target) return false;
    var added = !target.hasAttribute("tabindex");
    if (added) target.setAttribute("tabindex", "-1");
    target.focus({preventScroll: true, focusVisible: false});
    if (document.activeElement !== target) {
      if (added) target.removeAttribute("tabindex");
      return false;
    }
    if (added) {
      // A window that loses the focus blurs the element but leaves it the
      // active one, to have the focus again when the window does.
      target.addEventListener("blur", function left() {
        setTimeout(function () {
          if (document.activeElement === target) return;
          target.removeEventListener("blur", left);
          target.removeAttribute("tabindex");
        });
      });
    }
    return true;
  }
  var active = document.activeElement;
  if (active && active !== document.body && active !== document.documentElement) {
    // The page's own focus stays where it is. The engine reported it as it
    // moved there, perhaps while the view was still out of sight, and says
    // nothing of the focus a page the history brings back comes with:
    // focused anew, it is reported now.
    active.blur();
    active.focus({preventScroll: true, focusVisible: false});
    return;
  }
  focusOn(document.querySelector("main, [role=main]")) || focusOn(document.body);
})();
)js";

}  // namespace

void focus_document(WebKitWebView* view) {
  webkit_web_view_evaluate_javascript(view, kScript, -1, kWorld, nullptr, nullptr, nullptr,
                                      nullptr);
}

}  // namespace platform::gtk
