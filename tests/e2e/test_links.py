#!/usr/bin/python3
"""Links from outside the page reaching the real, installed ostrel-directory.

Usage: test_links.py --program FILE --origin ORIGIN --demo-server FILE --work DIR
                     --build DIR --tms-origin ORIGIN

The build in DIR is installed into a private prefix that is also the XDG data
folder, so GIO finds its desktop entry as the handler of ostrel: links. The
session bus is a private one whose only service folder is the prefix's, with
the installed service file pointed at a wrapper that records every start of
the program before it runs it. The demo product server answers on ORIGIN, a
second one stands in for the TMS application on the TMS origin, and the
default handler of web links is a recorder that also fetches the page, so
nothing leaves the machine. Run under xvfb-run.
"""
import os
import pathlib
import re
import signal
import subprocess
import sys
import time
import urllib.parse

from test_e2e import (DEFAULT_ROUTE, LOG_LINE, PROBE_PATH, START, Session, check, run_cases,
                      test_arguments, wait_for)
from support import PrivateBus, ProductServer
from test_navigation import install_recorder

MAIN_TITLE = "Ostrel Directory"
DASHBOARD_TITLE = "Ostrel Directory Dashboard"
LINKS_TARGET = "ostrel_carrier_shell_lib"
CARRIER_ROUTE = ("/dashboard?next=carrier&returnUrl=%2Fdirectory%2Ftrucking-companies"
                 "%2Fcarrier-usdot-80806")


def windows_titled(title):
    """Ids of the visible windows with exactly this title, framed by a window
    manager or not."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                          "^%s$" % re.escape(title)], capture_output=True, text=True).stdout
    return out.split()


def window_counts():
    return len(windows_titled(MAIN_TITLE)), len(windows_titled(DASHBOARD_TITLE))


def link_warnings(log_path):
    """The messages of the link dispatch's warning lines, in order."""
    text = log_path.read_text() if log_path.is_file() else ""
    found = []
    for line in text.splitlines():
        match = LOG_LINE.match(line)
        if match and match.group(3) == LINKS_TARGET and match.group(4) == "WARN":
            found.append(match.group(5))
    return found


class Desktop:
    """A session with the program installed for it and its own session bus."""

    def __init__(self, args, name):
        self.session = Session(args, name)
        self.root = self.session.root
        env = self.session.env
        prefix = self.root / "usr"
        subprocess.run(["cmake", "--install", args.build, "--prefix", str(prefix)], check=True,
                       stdout=subprocess.DEVNULL)
        self.program = prefix / "bin" / "ostrel-directory"
        env["XDG_DATA_HOME"] = str(prefix / "share")
        env["PATH"] = "%s:%s" % (prefix / "bin", env["PATH"])
        subprocess.run(["update-desktop-database", str(prefix / "share" / "applications")],
                       check=True)
        self.starts = self.root / "starts.txt"
        self._wrap_service(prefix / "share" / "dbus-1" / "services" /
                           "com.ostrel.directory.service")
        # Programs the bus starts inherit its environment: the private folders.
        self.bus = PrivateBus(self.root, prefix / "share" / "dbus-1" / "services", env)
        # What started stops again when a later step fails, so no child is
        # left holding the test's output or a port.
        self.tms = None
        try:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
            answer = subprocess.run(["gio", "mime", "x-scheme-handler/ostrel"], env=env,
                                    capture_output=True, text=True).stdout
            check("com.ostrel.directory.desktop" in answer.splitlines()[0],
                  "GIO does not name the installed entry for ostrel: links", answer)
            self.opened = install_recorder(self.session)
            # The recorder also fetches what it is given, so that the TMS
            # stand-in sees the forwarded page.
            recorder = self.root / "recorder.sh"
            recorder.write_text(recorder.read_text() + "curl -s -o /dev/null \"$1\"\n")
            port = urllib.parse.urlsplit(args.tms_origin).port
            self.tms = ProductServer(args.demo_server, port, self.root / "tms.jsonl")
            self.server = self.session.start_server()
        except BaseException:
            if self.tms:
                self.tms.stop()
            self.bus.stop()
            raise

    def _wrap_service(self, service):
        """Points the service file at a script that records each start."""
        text = service.read_text()
        command = re.search(r"^Exec=(\S+) (.*)$", text, re.M)
        check(command and command.group(1) == str(self.program),
              "the installed service file does not start the installed program", text)
        wrapper = self.root / "start-wrapper.sh"
        wrapper.write_text("#!/bin/sh\necho $$ >> '%s'\nexec '%s' \"$@\"\n"
                           % (self.starts, self.program))
        wrapper.chmod(0o755)
        service.write_text(text.replace(command.group(0),
                                        "Exec=%s %s" % (wrapper, command.group(2))))

    def started(self):
        return self.starts.read_text().split() if self.starts.exists() else []

    def gio_open(self, *links):
        # One call per link: gio launches the links of one call without
        # waiting, so they may reach the program in any order.
        for link in links:
            done = subprocess.run(["gio", "open", link], env=self.session.env,
                                  capture_output=True, text=True, timeout=20)
            check(done.returncode == 0, "gio open failed", link, done.stderr)

    def recorded(self):
        return self.opened.read_text().splitlines() if self.opened.exists() else []

    def close(self):
        for pid in self.started():
            try:
                os.kill(int(pid), signal.SIGTERM)
            except ProcessLookupError:
                pass
        # The servers and the bus stop even when the windows are slow to
        # go: a child left running would hold the test's output open.
        try:
            self.session.close()
        finally:
            self.tms.stop()
            self.bus.stop()
        wait_for(lambda: window_counts() == (0, 0), 10, 0.2)


# Every product page puts the keyboard focus in a text field of its own and
# reports each key press it sees to the product server, apart from the
# Control key itself.
KEY_PROBE = """(function () {
  "use strict";
  var field = document.createElement("input");
  document.body.appendChild(field);
  field.focus();
  document.addEventListener("keydown", function (event) {
    if (event.key === "Control") return;
    var key = (event.ctrlKey ? "ctrl+" : "") + event.key;
    new Image().src = "/__key?k=" + encodeURIComponent(key) + "&t=" + Date.now();
  }, true);
})();"""


def keys_seen(server):
    return [urllib.parse.parse_qs(urllib.parse.urlsplit(p).query)["k"][0]
            for p in server.paths() if p.startswith("/__key?")]


def page_paths(server):
    return [p for p in server.paths() if not p.startswith("/__key?")]


def press(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)


def go_menu(args):
    """The Go menu's accelerators pressed for real while a text field of the
    product page has the focus: each shows its route in its window, and the
    page never sees the key press. A window manager gives the focus."""
    session = Session(args, "links-go-menu")
    # This test's own bus: the test runs without one (OWN_BUS), and GLib
    # would otherwise start a bus that offers the machine's services.
    bus = PrivateBus(session.root, env=session.env)
    session.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
    manager = subprocess.Popen(["openbox", "--sm-disable"], env=session.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    server = session.start_server("--on-load", KEY_PROBE)
    try:
        session.launch()

        def typed_into_page(count):
            # A plain key reaches the page's field: the page has the focus.
            return wait_for(lambda: press("a") or wait_for(
                lambda: keys_seen(server).count("a") >= count, 1.5), 20, 0)

        check(session.wait_for_paths([PROBE_PATH, DEFAULT_ROUTE]), "first launch did not load",
              server.paths())
        check(typed_into_page(1), "the main window's page does not get keys", server.paths())
        # A Control combination that is no accelerator reaches the page, so
        # the probe would see the menu's keys if they leaked.
        press("ctrl+j")
        check(wait_for(lambda: "ctrl+j" in keys_seen(server), 5), "the probe misses Control keys",
              keys_seen(server))
        press("ctrl+1")
        check(wait_for(lambda: page_paths(server)[-1:] == ["/dashboard/carriers"], START),
              "Ctrl+1 did not open carrier relationships", server.paths())
        check(wait_for(lambda: window_counts() == (1, 1), 10), "expected a dashboard window",
              window_counts())
        check(typed_into_page(2), "the dashboard window's page does not get keys")
        for key, path in (("ctrl+2", "/dashboard"), ("ctrl+3", "/dashboard/carriers?view=watched"),
                          ("ctrl+k", DEFAULT_ROUTE)):
            before = page_paths(server).count(path)
            press(key)
            check(wait_for(lambda: page_paths(server).count(path) == before + 1, 10),
                  "%s did not show %s" % (key, path), server.paths())
            time.sleep(0.5)
        time.sleep(1)
        check(page_paths(server) == [PROBE_PATH, DEFAULT_ROUTE, PROBE_PATH, "/dashboard/carriers",
                                     "/dashboard", "/dashboard/carriers?view=watched",
                                     DEFAULT_ROUTE], "unexpected product requests",
              page_paths(server))
        check(window_counts() == (1, 1), "expected one window of each kind", window_counts())
        check(set(keys_seen(server)) == {"a", "ctrl+j"}, "the page saw a menu key",
              keys_seen(server))
    finally:
        session.close()
        manager.terminate()
        manager.wait()
        bus.stop()


# Reads the text on the clipboard of the display, as another program would.
READ_CLIPBOARD = """
import sys
import gi
gi.require_version("Gdk", "4.0")
gi.require_version("Gtk", "4.0")
from gi.repository import GLib, Gdk, Gtk
Gtk.init()
loop = GLib.MainLoop()
found = []
def done(clipboard, result):
    try:
        found.append(clipboard.read_text_finish(result) or "")
    except GLib.Error as error:
        found.append("unreadable: " + error.message)
    loop.quit()
Gdk.Display.get_default().get_clipboard().read_text_async(None, done)
GLib.timeout_add_seconds(10, loop.quit)
loop.run()
sys.stdout.write(found[0] if found else "")
"""


def copied_diagnostics(desktop):
    """Chooses Help > Copy Diagnostics through the application's exported
    actions and returns what the clipboard then holds."""
    subprocess.run(["gdbus", "call", "--session", "--dest", "com.ostrel.directory",
                    "--object-path", "/com/ostrel/directory", "--method",
                    "org.gtk.Actions.Activate", "copy-diagnostics", "[]", "{}"],
                   env=desktop.session.env, check=True, capture_output=True, timeout=20)
    return subprocess.run([sys.executable, "-c", READ_CLIPBOARD], env=desktop.session.env,
                          capture_output=True, text=True, timeout=30).stdout


def checked_diagnostics(desktop):
    """The copied diagnostics once the program has looked up who opens its
    links: it does so a few seconds after its first screen is up, so earlier
    copies say "not checked yet"."""
    text = ""

    def checked():
        nonlocal text
        text = copied_diagnostics(desktop)
        return "URL scheme not checked yet" not in text

    wait_for(checked, START, 0.5)
    return text


def desktop_warnings(log_path):
    text = log_path.read_text() if log_path.is_file() else ""
    return [m.group(5) for m in map(LOG_LINE.match, text.splitlines())
            if m and m.group(3) == "platform::desktop" and m.group(4) == "WARN"]


def check_diagnostics(text, scheme_status, log_path):
    for pattern in (r"^Ostrel Directory 0\.1\.2$", r"^GTK 4\.\d+\.\d+$",
                    r"^WebKitGTK 2\.\d+\.\d+$", r"^GTK renderer: Gsk\w+Renderer$",
                    r"^URL scheme ostrel: links: " + re.escape(scheme_status) + "$",
                    r"^Log file: " + re.escape(str(log_path)) + "$"):
        check(re.search(pattern, text, re.M), "diagnostics lack " + pattern, text)


def other_handler(args):
    """Another program holds ostrel: links: the program names it and the fix
    in a warning once its window is drawn, and says so in its diagnostics."""
    desktop = Desktop(args, "links-other-handler")
    try:
        env = desktop.session.env
        applications = pathlib.Path(env["XDG_DATA_HOME"]) / "applications"
        (applications / "other-links.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Other Links\nExec=/bin/true %u\n"
            "MimeType=x-scheme-handler/ostrel;\n")
        mimeapps = pathlib.Path(env["XDG_CONFIG_HOME"]) / "mimeapps.list"
        mimeapps.write_text(mimeapps.read_text() + "x-scheme-handler/ostrel=other-links.desktop\n")
        desktop.session.program = subprocess.Popen(
            [str(desktop.program)], env=env, cwd=desktop.root, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        log = desktop.session.log
        expected = ('ostrel: links open "Other Links" ("other-links.desktop") instead of this '
                    'program; fix with: xdg-mime default com.ostrel.directory.desktop '
                    'x-scheme-handler/ostrel')
        check(wait_for(lambda: desktop_warnings(log), START), "no warning about the handler")
        check(desktop_warnings(log) == [expected], "unexpected warning", desktop_warnings(log))
        check_diagnostics(checked_diagnostics(desktop),
                          'another program, "Other Links" ("other-links.desktop")', log)
    finally:
        desktop.close()


def make_cases(args):
    tms = args.tms_origin
    state = {}

    def first_launch_links():
        desktop = Desktop(args, "links-first-launch")
        try:
            session = desktop.session
            session.program = subprocess.Popen(
                [str(desktop.program), "ostrel://load/A1", "ostrel://fleet-compass/dashboard",
                 "ostrel://fleet-compass/directory"],
                env=session.env, cwd=desktop.root, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
            check(desktop.server is not None and session.wait_for_paths(
                [PROBE_PATH, "/dashboard"]), "the dashboard did not load",
                desktop.server.paths())
            check(wait_for(lambda: desktop.recorded() == [tms + "/dispatch/orders/A1"], 10),
                  "the TMS page did not reach the browser", desktop.recorded())
            check(wait_for(lambda: desktop.tms.paths() == ["/dispatch/orders/A1"], 10),
                  "the TMS stand-in was not asked for the page", desktop.tms.paths())
            time.sleep(2)
            check(window_counts() == (0, 1), "expected only the dashboard window",
                  window_counts())
            check(desktop.server.paths() == [PROBE_PATH, "/dashboard"],
                  "the directory link was acted on too", desktop.server.paths())
        finally:
            desktop.close()

    def cold_activation():
        desktop = state["desktop"] = Desktop(args, "links-activation")
        desktop.gio_open("ostrel://fleet-compass/dashboard")
        check(desktop.session.wait_for_paths([PROBE_PATH, "/dashboard"], START),
              "the dashboard did not load", desktop.server.paths(), desktop.started())
        check(desktop.started() and len(desktop.started()) == 1,
              "expected exactly one start", desktop.started())
        check(wait_for(lambda: window_counts() == (0, 1), 10),
              "expected only the dashboard window", window_counts())

    def warm_links():
        desktop = state["desktop"]
        desktop.server.clear()
        desktop.gio_open("ostrel://fleet-compass/carriers/80806")
        check(wait_for(lambda: desktop.server.paths() == [PROBE_PATH, CARRIER_ROUTE], START),
              "the carrier page did not load in a new main window", desktop.server.paths())
        desktop.gio_open("ostrel://fleet-compass/dashboard/carriers/5")
        check(wait_for(lambda: "/dashboard/carriers/5" in desktop.server.paths(), 10),
              "the dashboard did not go to the carrier", desktop.server.paths())
        status, output = desktop.session.launch_second(
            ["ostrel://fleet-compass/dashboard/carriers/6"])
        check(status == 0, "the second copy ended with status %d" % status, output)
        check(wait_for(lambda: "/dashboard/carriers/6" in desktop.server.paths(), 10),
              "the second launch's link was not shown", desktop.server.paths())
        time.sleep(2)
        check(desktop.server.paths() == [PROBE_PATH, CARRIER_ROUTE, "/dashboard/carriers/5",
                                         "/dashboard/carriers/6"],
              "each link should be shown once", desktop.server.paths())
        check(window_counts() == (1, 1), "expected one window of each kind", window_counts())
        check(len(desktop.started()) == 1, "the running copy was started again",
              desktop.started())

    def diagnostics_of_the_handler():
        desktop = state["desktop"]
        log = desktop.session.log
        # Read after the lookup, so that a warning it would write is there.
        diagnostics = checked_diagnostics(desktop)
        check(desktop_warnings(log) == [], "a warning about our own handler",
              desktop_warnings(log))
        check_diagnostics(diagnostics, "this program (com.ostrel.directory.desktop)", log)

    def tms_forward_and_ignored_links():
        desktop = state["desktop"]
        desktop.gio_open("ostrel://load/T1", "ostrel://load/T2")
        desktop.gio_open("ostrel://open?path=//elsewhere.example/x",
                         "ostrel://fleet-compass/carriers/0")
        log = desktop.session.log
        expected = ["dropped a rapid TMS link forward",
                    "ignored a deep link: TMS path must be one same-origin path",
                    "ignored a deep link: not a TMS link"]
        check(wait_for(lambda: link_warnings(log) == expected, 10),
              "unexpected link warnings", link_warnings(log))
        check(wait_for(lambda: desktop.recorded() == [tms + "/dispatch/orders/T1"], 10),
              "expected only the first TMS page forwarded", desktop.recorded())
        time.sleep(1)
        check(desktop.recorded() == [tms + "/dispatch/orders/T1"], "a later page was forwarded",
              desktop.recorded())

    def needs_desktop(case):
        def run():
            check("desktop" in state, "the activated program is not running")
            case()
        run.__name__ = case.__name__
        return run

    cases = [first_launch_links, cold_activation, needs_desktop(warm_links),
             needs_desktop(tms_forward_and_ignored_links),
             needs_desktop(diagnostics_of_the_handler)]

    def closing():
        if "desktop" in state:
            state.pop("desktop").close()

    return ([(c.__name__.replace("_", "-"), c) for c in cases] + [("close", closing)] +
            [("go-menu", lambda: go_menu(args)),
             ("other-handler", lambda: other_handler(args))])


def main():
    args = test_arguments("--program", (("--build",), {"required": True}),
                          (("--tms-origin",), {"required": True}))
    return run_cases(make_cases(args))


if __name__ == "__main__":
    sys.exit(main())
