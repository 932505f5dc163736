// The scripts that report links to their window (link_scripts.hpp).

#include "link_scripts.hpp"

#include "platform/script.hpp"

namespace platform::gtk {
namespace {

// A navigation to a scheme without a Referer (mail, telephone, anything the
// engine does not fetch) looks the same to the navigation policy from any
// frame. In subframes this script holds back clicks on such links that load
// into the frame itself, and tells the backend, which reports them as the
// subframe's. javascript: links run in the page and are left alone.
constexpr std::string_view kSubframeLinkScript = R"JS((() => {
  "use strict";
  if (window === window.top) return;
  const handler = window.webkit.messageHandlers[__HANDLER__];
  const loadsInFrame = /^(https?|about|data|blob|javascript):$/;
  document.addEventListener("click", (event) => {
    const link = event.target instanceof Element ? event.target.closest("a[href]") : null;
    if (link === null || (link.target !== "" && link.target !== "_self")) return;
    if (loadsInFrame.test(link.protocol)) return;
    event.preventDefault();
    handler.postMessage(link.href);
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

std::string subframe_link_script() {
  return fill_script(kSubframeLinkScript, {{"__HANDLER__", kSubframeLinkHandlerName}});
}

std::string download_link_script(std::string_view secret) {
  return fill_script(kDownloadLinkScript,
                     {{"__SECRET__", secret}, {"__HANDLER__", kDownloadLinkHandlerName}});
}

}  // namespace platform::gtk
