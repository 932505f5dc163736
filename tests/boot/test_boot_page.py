#!/usr/bin/python3
"""The boot page in WebKitGTK: probe, hand-over, offline screen, sign-in help.

Usage: test_boot_page.py --bootstrap DIR --origin ORIGIN --demo-server FILE
                         --work DIR GROUP

DIR holds the processed boot page files (boot.js carries ORIGIN), ORIGIN is
http://127.0.0.1:PORT and the demo product server is started on PORT for
each group. Run under xvfb-run and tests/bus/private-bus.
"""
import subprocess
import sys
import urllib.parse

from harness import AssetScheme, Gtk, Window, boot_url, spin, wait_for
from support import PROBE_PATH, ProductServer, check, run_cases, test_arguments

# How long a case waits for the hand-over to the product page.
HAND_OVER = 15
# The probe's answer is held back until the boot page has surely finished
# loading: a navigation started while a document still loads replaces its
# history entry anyway, which would hide a hand-over that pushes one.
PROBE_DELAY_MS = "600"
# The probe gives up after 15000 ms, counted from a moment after the page's
# time origin; the offline screen must show at 15000 ms on the page's clock
# plus the page's own start-up, which stays well under this slack.
PROBE_TIMEOUT_MS = 15000
START_UP_SLACK_MS = 4000


class Fixture:
    def __init__(self, args):
        self.args = args
        self.origin = args.origin
        self.port = urllib.parse.urlsplit(args.origin).port
        self.scheme = AssetScheme(args.bootstrap, args.origin)
        self.server = None

    def start_server(self, *options):
        self.stop_server()
        self.server = ProductServer(self.args.demo_server, self.port,
                                    self.args.work + "/requests.jsonl", *options)
        return self.server

    def stop_server(self):
        if self.server:
            self.server.stop()
            self.server = None

    def open(self, url):
        window = Window()
        window.load(url)
        return window

    def hand_over(self, url, expected_path):
        """Opens the boot page and checks the one probe and the one replacement navigation.

        The expected path is what the product page's location must end with
        (fragment included); the server sees it without the fragment.
        """
        self.server.clear()
        window = self.open(url)
        try:
            target = self.origin + expected_path
            arrived = window.wait_until_at(self.origin, HAND_OVER)
            check(arrived, "the window never reached the product origin", window.uri())
            check(window.uri() == target, "wrong product page", window.uri(), target)
            check(not window.can_go_back(), "the boot page stayed in the history")
            spin(0.3)
            requests = self.server.requests()
            paths = [r["path"] for r in requests]
            check(paths == [PROBE_PATH, expected_path.split("#")[0]],
                  "expected one probe, then the product page", paths)
            probe = requests[0]
            check(probe["method"] == "GET", "the probe is a plain GET", probe["method"])
            check(probe["headers"].get("Sec-Fetch-Mode") == "no-cors",
                  "the probe is not a no-cors request", probe["headers"])
            # A no-store fetch asks every cache on the way for a fresh answer.
            check(probe["headers"].get("Cache-Control") == "no-cache",
                  "the probe may be answered from a cache", probe["headers"])
        finally:
            window.close()


def navigation_cases(fx):
    """Paths that are carried over, and paths that fall back to /directory."""
    fx.start_server("--delay", PROBE_DELAY_MS)
    cases = []

    def add(name, url, expected):
        cases.append((name, lambda: fx.hand_over(url, expected)))

    add("carrier page", boot_url(path="/directory/trucking-companies/carrier-usdot-80806"),
        "/directory/trucking-companies/carrier-usdot-80806")
    for name, path, expected in [
        ("dot segments are resolved", "/directory/../dashboard", "/dashboard"),
        ("encoded dot segments are resolved", "/directory/%2e%2e/dashboard/./carriers",
         "/dashboard/carriers"),
        ("query and fragment are carried", "/dashboard/carriers?view=watched#top",
         "/dashboard/carriers?view=watched#top"),
        ("spaces are percent-encoded", "/directory/a b?q=c d", "/directory/a%20b?q=c%20d"),
        ("non-ASCII is percent-encoded", "/directory/caf\u00e9", "/directory/caf%C3%A9"),
        ("two leading slashes and a foreign host", "//evil.example/dashboard", "/directory"),
        ("absolute foreign https URL", "https://evil.example/dashboard", "/directory"),
        ("slash, backslash and a host", "/\\evil.example/dashboard", "/directory"),
        ("backslash later in the path", "/dashboard\\carriers", "/directory"),
        ("javascript URL", "javascript:alert(1)", "/directory"),
        ("empty string", "", "/directory"),
        ("tab between the slashes", "/\t/evil.example/dashboard", "/directory"),
        ("line feed between the slashes", "/\n/evil.example/dashboard", "/directory"),
        ("product origin written out", fx.origin + "/dashboard", "/directory"),
    ]:
        add("path: " + name, boot_url(path=path), expected)
    add("no path key", boot_url(), "/directory")
    # Only the exact value browser-sign-in means anything; the rest probe.
    for reason in ["Offline", "crashed ", "Browser-Sign-In", "browser-sign-in "]:
        add("reason %r behaves as absent" % reason,
            boot_url(reason=reason, path="/dashboard"), "/dashboard")
    add("reason without value behaves as absent", boot_url(reason=""), "/directory")
    return cases


def status_cases(fx):
    """Any answer proves the origin reachable, whatever its status."""
    cases = []
    for status in [500, 404, 302]:
        def case(status=status):
            fx.start_server("--status", str(status), "--delay", PROBE_DELAY_MS)
            fx.hand_over(boot_url(path="/dashboard"), "/dashboard")
        cases.append(("probe answered with %d counts as reachable" % status, case))
    return cases


def offline_cases(fx):
    def offline_then_retry():
        fx.stop_server()
        window = fx.open(boot_url(path="/dashboard"))
        try:
            check(wait_for(lambda: window.state()["shown"] == ["offline"], HAND_OVER),
                  "the offline screen never showed", window.state())
            state = window.state()
            check(state["displayed"] == ["offline"],
                  "hidden sections are still displayed", state["displayed"])
            check(state["focus"] == "retry", "Try again has no focus", state["focus"])
            check(window.uri().startswith("ostrelshell:"), "the window left the boot page")
            check(state["violations"] == [], "policy violations", state["violations"])
            spin(1)
            check(window.state()["shown"] == ["offline"], "the page retried by itself")

            # Pressing "Try again" shows the loading state at once, then
            # probes again with the same validated path.
            server = fx.start_server()
            shown = window.js('document.querySelector("[data-action=retry]").click();'
                              "[...document.querySelectorAll('[data-state]')]"
                              ".filter((s) => !s.hidden).map((s) => s.dataset.state)")
            check(shown == ["loading"], "pressing Try again did not show loading", shown)
            check(window.wait_until_at(fx.origin, HAND_OVER), "no hand-over after retry")
            check(window.uri() == fx.origin + "/dashboard", "wrong page after retry", window.uri())
            check(not window.can_go_back(), "the boot page stayed in the history")
            check(server.paths() == [PROBE_PATH, "/dashboard"],
                  "expected one probe then the page after retry", server.paths())
        finally:
            window.close()

    return [("offline screen, then Try again probes once more", offline_then_retry)]


def timeout_cases(fx):
    def hanging_probe():
        server = fx.start_server("--hang", PROBE_PATH)
        window = fx.open(boot_url(path="/dashboard"))
        try:
            check(wait_for(lambda: server.paths() == [PROBE_PATH], 10), "no probe", server.paths())
            wait_limit = (PROBE_TIMEOUT_MS + START_UP_SLACK_MS) / 1000 + 5
            check(wait_for(lambda: window.state()["shown"] == ["offline"], wait_limit),
                  "still waiting long after 15000 ms", window.state())
            state = window.state()
            shown_at = state["shownAt"].get("offline", 0)
            check(PROBE_TIMEOUT_MS <= shown_at <= PROBE_TIMEOUT_MS + START_UP_SLACK_MS,
                  "offline shown at the wrong time (ms on the page's clock)", shown_at)
            check(state["focus"] == "retry", "Try again has no focus", state["focus"])
            check(server.paths() == [PROBE_PATH], "unexpected requests", server.paths())
        finally:
            window.close()

    return [("a probe without an answer counts as unreachable after 15000 ms", hanging_probe)]


def sign_in_cases(fx):
    def sign_in_help():
        server = fx.start_server()
        window = fx.open(boot_url(reason="browser-sign-in"))
        try:
            check(wait_for(lambda: window.state()["shown"] == ["browser-sign-in"], 10),
                  "the sign-in help never showed", window.state())
            state = window.state()
            check(state["displayed"] == ["browser-sign-in"], "other sections displayed", state)
            check(state["focus"] == "sign-in", "Back to sign in has no focus", state["focus"])
            spin(2)
            check(server.paths() == [], "the sign-in help made requests", server.paths())
            window.js('document.querySelector("[data-action=sign-in]").click(); true')
            check(window.wait_until_at(fx.origin, HAND_OVER), "never reached the product")
            check(window.uri() == fx.origin + "/sign-in", "wrong page", window.uri())
            check(not window.can_go_back(), "the boot page stayed in the history")
            check(server.paths() == ["/sign-in"], "expected only the sign-in page",
                  server.paths())
        finally:
            window.close()

    def sign_in_ignores_path():
        server = fx.start_server()
        window = fx.open(boot_url(reason="browser-sign-in") + "&path=%2Fdashboard")
        try:
            check(wait_for(lambda: window.state()["shown"] == ["browser-sign-in"], 10),
                  "the sign-in help never showed", window.state())
            spin(2)
            check(server.paths() == [], "a path beside the reason started a probe",
                  server.paths())
        finally:
            window.close()

    return [("sign-in help: no request, button opens /sign-in", sign_in_help),
            ("sign-in help wins over a path", sign_in_ignores_path)]


def failure_screen_cases(fx):
    """Screens the shell shows for a page that failed: shown at once, with no
    request, and a button that goes back to the validated path."""
    cases = []
    # (reason, heading, button label, path, where the button leads, whether it probes first)
    for reason, heading, label, path, expected, probes in [
        ("offline", "You're offline", "Try again", "/dashboard?view=all#top",
         "/dashboard?view=all#top", True),
        ("insecure", "This connection is not secure", "Try again", "/directory/a b",
         "/directory/a%20b", False),
        ("crashed", "Something went wrong", "Reload", "/dashboard/carriers?view=find",
         "/dashboard/carriers?view=find", False),
        ("crashed", "Something went wrong", "Reload", "//evil.example/x", "/directory", False),
    ]:
        def case(reason=reason, heading=heading, label=label, path=path, expected=expected,
                 probes=probes):
            server = fx.start_server()
            window = fx.open(boot_url(reason=reason, path=path))
            try:
                check(wait_for(lambda: window.state()["shown"] == [reason], 10),
                      "the screen never showed", window.state())
                state = window.state()
                check(state["displayed"] == [reason], "other sections displayed", state)
                texts = window.js('(() => { const s = document.querySelector('
                                  '"[data-state=%s]"); return [s.querySelector("h1")'
                                  '.textContent, document.activeElement.textContent]; })()'
                                  % reason)
                check(texts == [heading, label], "wrong heading or focus", texts)
                spin(1.5)
                check(server.paths() == [], "the screen made requests by itself", server.paths())
                window.js('document.activeElement.click(); true')
                check(window.wait_until_at(fx.origin, HAND_OVER), "never reached the product")
                check(window.uri() == fx.origin + expected, "wrong page", window.uri())
                check(not window.can_go_back(), "the boot page stayed in the history")
                page = expected.split("#")[0]
                check(server.paths() == ([PROBE_PATH, page] if probes else [page]),
                      "unexpected requests", server.paths())
                check(window.state()["violations"] == [], "policy violations")
            finally:
                window.close()
        cases.append(("%s screen, button opens %s" % (reason, path), case))
    return cases


def presentation_cases(fx):
    """The files arrive under the policy, and reduced motion stops the animations."""

    def files_and_policy():
        fx.start_server("--hang", PROBE_PATH)
        fx.scheme.served.clear()
        window = fx.open(boot_url(path="/dashboard"))
        try:
            check(wait_for(lambda: "/interchange.webp" in fx.scheme.served, 10),
                  "the background photograph was never asked for", fx.scheme.served)
            check(sorted(fx.scheme.served) == sorted(
                ["/index.html", "/boot.css", "/boot.js", "/logo-white.svg",
                 "/interchange.webp"]), "unexpected packaged requests", fx.scheme.served)
            logo = window.js('(() => { const i = document.querySelector(".boot__logo");'
                             " return [i.complete, i.naturalWidth, i.width, i.height]; })()")
            check(logo == [True, 175, 175, 30], "the logo did not load at 175x30", logo)
            check(window.state()["violations"] == [], "policy violations",
                  window.state()["violations"])
        finally:
            window.close()

    def reduced_motion():
        fx.start_server("--hang", PROBE_PATH)
        settings = Gtk.Settings.get_default()
        animations = "animation-name"
        script = ("[getComputedStyle(document.querySelector('.boot__spinner'))"
                  ".getPropertyValue('%s'), getComputedStyle(document.body, '::before')"
                  ".getPropertyValue('%s')]" % (animations, animations))
        results = {}
        for enabled in (True, False):
            # WebKitGTK answers prefers-reduced-motion from this GTK setting.
            settings.set_property("gtk-enable-animations", enabled)
            window = fx.open(boot_url(path="/dashboard"))
            try:
                check(wait_for(lambda: window.state()["shown"] == ["loading"], 10),
                      "loading never showed")
                results[enabled] = window.js(script)
            finally:
                window.close()
        settings.set_property("gtk-enable-animations", True)
        check(results[True] == ["spin", "cover-arrive"], "animations missing", results[True])
        check(results[False] == ["none", "none"], "reduced motion still animates",
              results[False])

    return [("packaged files load under the policy", files_and_policy),
            ("reduced motion stops the spinner and the zoom", reduced_motion)]


def press(*keys):
    """Sends keys through XTest, as a keyboard would, to the window under the
    pointer (there is no window manager, so the keyboard follows the
    pointer). The main loop runs meanwhile, so the page sees each key."""
    subprocess.run(["xdotool", "mousemove", "640", "430"], check=True)
    spin(0.2)
    for key in keys:
        subprocess.run(["xdotool", "key", key], check=True)
        spin(0.3)


def keyboard_cases(fx):
    """Each screen with a button, by keyboard alone: the button has the focus,
    with its focus ring, when the screen shows, and Enter and Space each press
    it. (Tab leaving the page is the program window's concern: the e2e
    keyboard test proves it there.)"""
    cases = []
    # (boot page query, section, where the button leads, whether it probes first)
    screens = [
        ({"reason": "offline", "path": "/dashboard"}, "offline", "/dashboard", True),
        ({"reason": "insecure", "path": "/dashboard"}, "insecure", "/dashboard", False),
        ({"reason": "crashed", "path": "/dashboard"}, "crashed", "/dashboard", False),
        ({"reason": "browser-sign-in"}, "browser-sign-in", "/sign-in", False),
    ]
    for query, section, target, probes in screens:
        for key in ("Return", "space"):
            def case(query=query, section=section, target=target, probes=probes, key=key):
                server = fx.start_server()
                window = fx.open(boot_url(**query))
                try:
                    check(wait_for(lambda: window.state()["shown"] == [section], 10),
                          "the screen never showed", window.state())
                    check(window.js("document.activeElement.matches(':focus-visible')"),
                          "the focused button shows no focus ring")
                    press(key)
                    check(window.wait_until_at(fx.origin, HAND_OVER), "the key pressed nothing")
                    check(window.uri() == fx.origin + target, "wrong page", window.uri())
                    check(server.paths() == ([PROBE_PATH, target] if probes else [target]),
                          "unexpected requests", server.paths())
                finally:
                    window.close()
            cases.append(("%s screen: the focused button, %s presses it"
                          % (section, key), case))

    def live_region():
        """The screens change inside the polite live region, and the offline
        screen gets the focus when the probe fails."""
        fx.stop_server()
        window = fx.open(boot_url(path="/dashboard"))
        try:
            check(wait_for(lambda: window.state()["shown"] == ["offline"], HAND_OVER),
                  "the offline screen never showed", window.state())
            inside = window.js("[...document.querySelectorAll('[data-state]')].every("
                               "(s) => s.closest('[aria-live=polite]') !== null)")
            check(inside, "a screen is outside the live region")
            check(window.state()["focus"] == "retry", "Try again has no focus")
        finally:
            window.close()

    cases.append(("every screen is inside the polite live region", live_region))
    return cases


GROUPS = {
    "navigation": navigation_cases,
    "status": status_cases,
    "offline": offline_cases,
    "timeout": timeout_cases,
    "sign-in": sign_in_cases,
    "failure-screens": failure_screen_cases,
    "presentation": presentation_cases,
    "keyboard": keyboard_cases,
}


def main():
    args = test_arguments("--bootstrap", (["group"], {"choices": sorted(GROUPS)}))
    fixture = Fixture(args)
    try:
        return run_cases(GROUPS[args.group](fixture))
    finally:
        fixture.stop_server()


if __name__ == "__main__":
    sys.exit(main())
