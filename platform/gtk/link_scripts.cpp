// The scripts that report links to their window (link_scripts.hpp).

#include "link_scripts.hpp"

#include "browsing.hpp"
#include "platform/script.hpp"
#include "platform/window.hpp"

namespace platform::gtk {
namespace {

// Runs in every frame, in the navigation world. A navigation to a scheme
// without a Referer (mail, telephone, anything the engine does not fetch)
// looks the same to the navigation policy from any frame: in subframes,
// clicks on such links that load into the frame itself are held back and
// reported as the subframe's. javascript: links run in the page and are
// left alone.
//
// The engine names no frame for a navigation into an existing one, and
// from a subframe of another site its Referer speaks for the subframe even
// where the top frame is navigated. So each link the user follows and each
// form submission that goes ahead reports the frame its target picks, as
// the HTML standard's rules for choosing a navigable do, before the
// navigation starts. A target may name a frame of another origin: child
// frames' names, their parents and their counts are readable across
// origins.
//
// Only what a page cannot make up is reported: a click the user made
// (trusted; a script's click() is not) and a submit event the engine
// fired, once every listener has had it and none cancelled it. Each is
// seen in the capture phase, first, and decided in a bubble-phase
// listener added then, which runs after every listener the page had. A
// submission's URL waits for its form data, which the engine builds next
// (the formdata event); form data a script builds (new FormData(form))
// comes without a submission, and a form a script submits with submit()
// fires no submit event: neither reports.
constexpr std::string_view kNavigationReportScript = R"JS((() => {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers) return;
  const linkHandler = handlers[__LINK_HANDLER__];
  const reportHandler = handlers[__REPORT_HANDLER__];
  const pageSchemes = new Set(__PAGE_SCHEMES__.split(" ").map((scheme) => scheme + ":"));
__FRAME_CHOICE__
  function report(kind, target, url) {
    const frame = chosen(window, target);
    if (frame !== null) {
      reportHandler.postMessage(kind + (frame === window.top ? " top " : " sub ") + url);
    }
  }
  function linkOf(event) {
    return event.target instanceof Element ? event.target.closest("a[href], area[href]") : null;
  }
  document.addEventListener("click", (event) => {
    const link = linkOf(event);
    if (link === null || window === window.top || pageSchemes.has(link.protocol) ||
        link.protocol === "javascript:" || chosen(window, targetOf(link, "target")) !== window) {
      return;
    }
    event.preventDefault();
    linkHandler.postMessage(link.href);
  }, true);
  // Runs `decide` with `event` once every listener of the page has had it,
  // unless the page stopped it on its way.
  function afterThePage(event, decide) {
    if (!event.isTrusted) return;
    const last = (later) => {
      if (later !== event) return;
      window.removeEventListener(event.type, last);
      decide(event);
    };
    window.addEventListener(event.type, last);
    setTimeout(() => window.removeEventListener(event.type, last), 0);
  }
  window.addEventListener("click", (event) => afterThePage(event, (event) => {
    const link = linkOf(event);
    if (link === null || event.defaultPrevented || event.button !== 0 || event.ctrlKey ||
        event.shiftKey || event.metaKey || event.altKey || link.protocol === "javascript:" ||
        link.hasAttribute("download")) {
      return;
    }
    report("link", targetOf(link, "target"), link.href);
  }), true);
  // The submission that went ahead, until the engine builds its form data.
  let submission = null;
  window.addEventListener("submit", (event) => afterThePage(event, (event) => {
    if (event.defaultPrevented || !(event.target instanceof HTMLFormElement)) return;
    submission = {form: event.target, by: event.submitter};
    setTimeout(() => { submission = null; }, 0);
  }), true);
  document.addEventListener("formdata", (event) => {
    if (submission === null || event.target !== submission.form) return;
    const form = submission.form;
    const by = submission.by !== null && submission.by.form === form ? submission.by : null;
    submission = null;
    const own = (attribute) => by !== null && by.hasAttribute(attribute);
    const method = own("formmethod") ? by.formMethod : form.method;
    if (method === "dialog") return;
    const url = new URL(own("formaction") ? by.formAction : form.action);
    if (method === "get" && pageSchemes.has(url.protocol)) {
      const fields = new URLSearchParams();
      for (const [name, value] of event.formData) {
        fields.append(name, typeof value === "string" ? value : value.name);
      }
      url.search = fields.toString();
    }
    report("submission", own("formtarget") ? by.getAttribute("formtarget") :
                                             targetOf(form, "target"), url.href);
  }, true);
})();)JS";

// Reports every download link to a blob: or data: URL that the top frame
// follows, just before the engine asks where the navigation may go. Links
// the user clicks pass the document; links a script makes and clicks
// often never join it, so their click() is watched too.
constexpr std::string_view kDownloadLinkScript = R"js(;(function (secret, handlerName) {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers[handlerName];
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var Anchor = window.HTMLAnchorElement;
  var hasAttribute = Element.prototype.hasAttribute;
  var closest = Element.prototype.closest;
  function report(link) {
    if (!(link instanceof Anchor) || !hasAttribute.call(link, 'download')) return;
    var href = link.href;
    if (/^(blob|data):/i.test(href)) post(secret + ' ' + href);
  }
  var click = Anchor.prototype.click;
  Anchor.prototype.click = function () {
    if (!this.isConnected) report(this);
    return click.apply(this, arguments);
  };
  document.addEventListener('click', function (event) {
    if (event.target instanceof Element) report(closest.call(event.target, 'a'));
  }, true);
})(__SECRET__, __HANDLER__);
)js";

}  // namespace

std::string navigation_report_script() {
  std::string schemes;
  for (std::string_view scheme : kPageSchemes)
    schemes += (schemes.empty() ? "" : " ") + std::string(scheme);
  // The frame a target picks is chosen as the frame question chooses it.
  std::string script(kNavigationReportScript);
  const std::string_view slot = "__FRAME_CHOICE__\n";
  script.replace(script.find(slot), slot.size(), detail::frame_choice_functions());
  return fill_script(script, {{"__LINK_HANDLER__", kSubframeLinkHandlerName},
                              {"__REPORT_HANDLER__", kFrameReportHandlerName},
                              {"__PAGE_SCHEMES__", schemes}});
}

std::string download_link_script(std::string_view secret) {
  return fill_script(kDownloadLinkScript,
                     {{"__SECRET__", secret}, {"__HANDLER__", kDownloadLinkHandlerName}});
}

}  // namespace platform::gtk
