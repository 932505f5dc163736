"""Real WebKitGTK windows showing the boot page.

The boot page is served on the ostrelshell scheme from a folder of processed
boot page files, with the content security policy that packaged pages get,
in an undecorated 1280x860 GTK window. The product origin is the demo
server on the loopback interface (support.ProductServer), which records
what the window asked for.
"""
import json
import pathlib
import time
import urllib.parse

import gi

gi.require_version("Gtk", "4.0")
gi.require_version("WebKit", "6.0")
gi.require_version("Soup", "3.0")
from gi.repository import Gio, GLib, Gtk, Soup, WebKit  # noqa: E402

SCHEME = "ostrelshell"
BOOT_URL = SCHEME + "://localhost/index.html"
MIME_TYPES = {
    ".html": "text/html",
    ".js": "text/javascript",
    ".css": "text/css",
    ".svg": "image/svg+xml",
    ".webp": "image/webp",
}

# Collects content security policy violations in the page's own world, so a
# rule the policy refuses (an inline style, a blocked fetch) fails the case;
# and notes on the page's own clock when each state section is first shown,
# which stays exact however busy the machine is.
PAGE_WATCHERS = """
window.__cspViolations = [];
document.addEventListener("securitypolicyviolation", (event) => {
  window.__cspViolations.push(event.violatedDirective + " " + event.blockedURI);
});
window.__shownAt = {};
new MutationObserver((records) => {
  for (const record of records) {
    const state = record.target.dataset && record.target.dataset.state;
    if (state && !record.target.hidden && !(state in window.__shownAt)) {
      window.__shownAt[state] = performance.now();
    }
  }
}).observe(document, { subtree: true, attributes: true, attributeFilter: ["hidden"] });
"""

# What a user would see: which sections are shown, what has focus, where the
# window is.
PAGE_STATE = """
(() => {
  const sections = [...document.querySelectorAll("[data-state]")];
  const active = document.activeElement;
  return {
    shown: sections.filter((s) => !s.hidden).map((s) => s.dataset.state),
    displayed: sections.filter((s) => getComputedStyle(s).display !== "none")
                       .map((s) => s.dataset.state),
    focus: active && active.dataset && active.dataset.action ? active.dataset.action : null,
    href: location.href,
    violations: window.__cspViolations || [],
    shownAt: window.__shownAt || {},
  };
})()
"""


def csp(origin):
    return (
        "base-uri 'none'; connect-src 'self' %s; default-src 'self'; form-action 'none'; "
        "frame-ancestors 'none'; img-src 'self' data:; object-src 'none'; script-src 'self'; "
        "style-src 'self'" % origin
    )


def boot_url(**query):
    """The boot page URL with a form-encoded query, as the shell writes it."""
    encoded = urllib.parse.urlencode(query, quote_via=urllib.parse.quote_plus)
    return BOOT_URL + ("?" + encoded if encoded else "")


def spin(seconds):
    """Runs the main loop for a while."""
    wait_for(lambda: False, seconds)


def wait_for(predicate, timeout):
    """Runs the main loop until the predicate holds; returns whether it did."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        while context.pending():
            context.iteration(False)
        if predicate():
            return True
        time.sleep(0.02)
    return predicate()


class AssetScheme:
    """Serves the boot page files on the ostrelshell scheme and notes the paths asked for."""

    def __init__(self, folder, origin):
        self.folder = pathlib.Path(folder)
        self.policy = csp(origin)
        self.served = []
        context = WebKit.WebContext.get_default()
        context.register_uri_scheme(SCHEME, self._serve)
        context.get_security_manager().register_uri_scheme_as_secure(SCHEME)

    def _serve(self, request):
        path = request.get_path()
        self.served.append(path)
        file = self.folder / path.lstrip("/")
        mime = MIME_TYPES.get(file.suffix)
        if mime is None or not file.is_file() or file.parent != self.folder:
            request.finish_error(GLib.Error.new_literal(
                Gio.io_error_quark(), "no packaged file " + path, Gio.IOErrorEnum.NOT_FOUND))
            return
        data = file.read_bytes()
        stream = Gio.MemoryInputStream.new_from_bytes(GLib.Bytes.new(data))
        response = WebKit.URISchemeResponse.new(stream, len(data))
        response.set_content_type(mime)
        headers = Soup.MessageHeaders.new(Soup.MessageHeadersType.RESPONSE)
        headers.append("Content-Type", mime)
        if mime == "text/html":
            headers.append("Content-Security-Policy", self.policy)
        response.set_http_headers(headers)
        request.finish_with_response(response)


class Window:
    """An undecorated 1280x860 window holding one web view with its own session."""

    def __init__(self):
        content = WebKit.UserContentManager()
        content.add_script(WebKit.UserScript.new(
            PAGE_WATCHERS, WebKit.UserContentInjectedFrames.TOP_FRAME,
            WebKit.UserScriptInjectionTime.START, None, None))
        self.view = WebKit.WebView(
            network_session=WebKit.NetworkSession.new_ephemeral(),
            user_content_manager=content,
        )
        self.window = Gtk.Window()
        self.window.set_decorated(False)
        self.window.set_default_size(1280, 860)
        self.window.set_child(self.view)
        self.window.present()

    def load(self, url):
        self.view.load_uri(url)

    def js(self, script, timeout=10):
        """Evaluates a script in the page and returns its value as JSON data."""
        result = {}

        def done(view, task):
            try:
                result["value"] = json.loads(view.evaluate_javascript_finish(task).to_json(0))
            except GLib.Error as error:
                result["error"] = error.message

        self.view.evaluate_javascript(script, -1, None, None, None, done)
        if not wait_for(lambda: result, timeout):
            raise AssertionError("script did not finish: " + script[:60])
        if "error" in result:
            raise AssertionError("script failed: " + result["error"])
        return result["value"]

    def state(self):
        return self.js(PAGE_STATE)

    def uri(self):
        return self.view.get_uri() or ""

    def wait_until_at(self, prefix, timeout=10):
        """Waits until the view has loaded a page whose URI starts with prefix."""
        return wait_for(
            lambda: self.uri().startswith(prefix) and not self.view.is_loading(), timeout)

    def can_go_back(self):
        return self.view.can_go_back()

    def snapshot(self, path):
        done = {}

        def finished(view, task):
            view.get_snapshot_finish(task).save_to_png(str(path))
            done["ok"] = True

        self.view.get_snapshot(WebKit.SnapshotRegion.VISIBLE, WebKit.SnapshotOptions.NONE,
                               None, finished)
        if not wait_for(lambda: done, 10):
            raise AssertionError("snapshot did not finish")

    def close(self):
        self.window.destroy()
        spin(0.05)
