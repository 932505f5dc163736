#!/usr/bin/python3
"""What the real ostrel-directory program does as a browser window: the
leave-page prompt on quitting, reload, history and zoom keys, the find bar,
downloads and uploads, and permission requests.

Usage: test_browser.py --program FILE --origin ORIGIN --demo-server FILE --work DIR GROUP

The program must be built with ORIGIN (http://127.0.0.1:PORT) as its product
origin. Each group runs the program once under a window manager (openbox,
so that windows and dialogs get the keyboard as on a desktop) with keys and
mouse buttons sent through XTest by xdotool. Product pages report their state
to the demo server as requests to /demo/state, which is how the cases read
what the page saw. Run under xvfb-run and tests/bus/private-bus.
"""
import json
import pathlib
import re
import subprocess
import sys
import time
import urllib.parse

from test_e2e import (DEFAULT_ROUTE, START, Session, active_window, brightness, check,
                      managed_windows, run_group, wait_for)
from support import short_folder

STATE_PATH = "/demo/state"
# The title of the program's leave-page prompt.
PROMPT_TITLE = "Leave this page?"

# Sends the page's state to the server every 300 ms and when the page is
# shown again from the history; goes from the first product page to
# `target` when one is given; runs `extra` once the page has loaded.
ON_LOAD = """(function () {
  "use strict";
  var target = %(target)s;
  if (target && location.pathname + location.search === %(default)s) {
    location.replace(target);
    return;
  }
  // What the page learnt once (answers to its requests) goes with every
  // later report.
  var answers = {};
  function report(extra) {
    var state = {path: location.pathname, width: innerWidth, history: history.length,
                 selection: String(getSelection()),
                 dark: matchMedia("(prefers-color-scheme: dark)").matches};
    var notes = document.getElementById("notes");
    if (notes) state.notes = notes.value;
    for (var name in extra || {}) answers[name] = extra[name];
    for (var key in answers) state[key] = answers[key];
    fetch(%(state)s + "?" + new URLSearchParams(state), {cache: "no-store"});
  }
  window.reportState = report;
  setInterval(report, 300);
  addEventListener("pageshow", function () { report(); });
  %(extra)s
})();"""


def on_load(target="", extra=""):
    return ON_LOAD % {"target": json.dumps(target), "default": json.dumps(DEFAULT_ROUTE),
                      "state": json.dumps(STATE_PATH), "extra": extra}


def states(server):
    """Every state report so far, oldest first, as dicts of text."""
    found = []
    for entry in server.requests():
        parts = urllib.parse.urlsplit(entry["path"])
        if parts.path == STATE_PATH:
            found.append(dict(urllib.parse.parse_qsl(parts.query)))
    return found


def last_state(server):
    found = states(server)
    return found[-1] if found else {}


def prompts():
    """Ids of the visible leave-page prompts."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                          "^%s$" % re.escape(PROMPT_TITLE)], capture_output=True, text=True).stdout
    return [int(line) for line in out.split()]


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, stdout=subprocess.DEVNULL)


def key(*keys):
    xdotool("key", "--delay", "80", *keys)


class Desktop:
    """The program in a session with a window manager and its product server."""

    def __init__(self, args, name, *server_options, setup=None):
        self.session = Session(args, name)
        if setup:
            setup(self.session)
        self.manager = subprocess.Popen(["openbox", "--sm-disable"], env=self.session.env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.server = self.session.start_server(*server_options)
        self.window = None

    def start(self, page_path):
        """Launches the program and waits until `page_path` reports its state."""
        self.session.launch()
        found = []
        wait_for(lambda: found.append(managed_windows()) or found[-1], START, 0.3)
        check(len(found[-1]) == 1, "expected one program window", found[-1])
        self.window = found[-1][0]
        self.wait_state(lambda s: s.get("path") == page_path, "the page never reported", START)
        # Keys go to the window only once the window manager made it active,
        # and to the page once GTK has given the web view the focus.
        xdotool("windowactivate", "--sync", str(self.window))
        check(wait_for(lambda: active_window() == self.window, 10), "the window is not active")
        time.sleep(1)

    def wait_state(self, predicate, message, timeout=10):
        check(wait_for(lambda: predicate(last_state(self.server)), timeout, 0.2), message,
              last_state(self.server))

    def wait_for_prompt(self):
        """Waits until the leave-page prompt is shown and has the keyboard;
        returns its window. Keys sent before that reach the page."""
        found = []

        def shown_or_ended():
            if self.session.program.poll() is not None:
                return True
            found[:] = prompts()
            return len(found) == 1 and active_window() == found[0]

        check(wait_for(shown_or_ended, 15, 0.3), "no prompt was shown", found)
        check(self.session.program.poll() is None, "the program ended without asking")
        # The prompt takes the keyboard once GTK has drawn it.
        time.sleep(0.5)
        return found[0]

    def shot(self, name):
        """The window as it shows on the screen, dialogs drawn over it included."""
        info = subprocess.run(["xwininfo", "-id", str(self.window)], capture_output=True,
                              text=True, check=True).stdout
        g = {name: re.search(r"%s:\s+(-?\d+)" % name, info).group(1) for name in (
            "Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
        path = self.session.root / name
        subprocess.run(["import", "-window", "root", "-crop", "%sx%s+%s+%s" % (
            g["Width"], g["Height"], g["Absolute upper-left X"], g["Absolute upper-left Y"]),
            "+repage", str(path)], check=True, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        return path

    def click_in_prompt(self, prompt, button):
        """Clicks one of the prompt's two buttons, which share its bottom
        row: "Leave Page" on the left, "Stay on Page" on the right."""
        info = subprocess.run(["xwininfo", "-id", str(prompt)], capture_output=True, text=True,
                              check=True).stdout
        width, height = (int(re.search(r"%s:\s+(\d+)" % name, info).group(1))
                         for name in ("Width", "Height"))
        x = width // 4 if button == "leave" else width * 3 // 4
        xdotool("mousemove", "--window", str(prompt), str(x), str(height - 35), "click", "1")

    def close(self):
        self.session.close()
        self.manager.terminate()
        self.manager.wait()


def leave_prompt(args):
    """With the form dirty, Quit asks first; Escape, Return and "Stay on Page"
    keep the window and the text, only "Leave Page" ends the program."""
    desktop = Desktop(args, "leave-prompt", "--on-load", on_load("/demo/form"))
    try:
        desktop.start("/demo/form")
        # The page must have had the user's input to be allowed to ask.
        typed = "Prairie"
        xdotool("type", "--delay", "60", typed)
        desktop.wait_state(lambda s: s.get("notes") == typed, "the typing never arrived")
        program = desktop.session.program
        # Escape and Return stay, as does a click on "Stay on Page": each
        # time the window, the page and the text stay, and the page goes on
        # taking input.
        for answer, more in (("Escape", " Line"), ("Return", " Road"), ("click", " Way")):
            key("ctrl+q")
            prompt = desktop.wait_for_prompt()
            if answer == "Escape":
                desktop.shot("prompt.png")
            if answer == "click":
                desktop.click_in_prompt(prompt, "stay")
            else:
                key(answer)
            check(wait_for(lambda: not prompts(), 10, 0.3), "the prompt stayed after " + answer)
            time.sleep(1)
            check(program.poll() is None, "the program ended on " + answer)
            check(managed_windows() == [desktop.window], "the window is gone after " + answer,
                  managed_windows())
            check(wait_for(lambda: active_window() == desktop.window, 10),
                  "the window did not get the keyboard back after " + answer)
            typed += more
            xdotool("type", "--delay", "60", more)
            desktop.wait_state(lambda s, t=typed: s.get("notes") == t,
                               "the input was lost after " + answer)
        key("ctrl+q")
        desktop.click_in_prompt(desktop.wait_for_prompt(), "leave")
        check(wait_for(lambda: program.poll() is not None, 15), "the program kept running")
        check(program.returncode == 0, "the program ended with status %d" % program.returncode)
    finally:
        desktop.close()


# The keys page reports what permission requests came to, and leaves for the
# directory on "n" (a product link followed the ordinary way). "l" asks for
# pointer lock, which needs a key or click of the user's; "p" calls
# window.print() later.
PERMISSIONS = """
  function answer(name) {
    return function (value) {
      var text = value && value.name ? value.name : String(value && value.code || value);
      var extra = {}; extra[name] = text; report(extra);
    };
  }
  navigator.geolocation.getCurrentPosition(answer("geolocation"), answer("geolocation"));
  Notification.requestPermission().then(answer("notification"), answer("notification"));
  function granted(name) { return function () { answer(name)("granted"); }; }
  var media = navigator.mediaDevices || {};
  [["camera", "getUserMedia", {audio: true, video: true}],
   ["screen", "getDisplayMedia", {video: true}]].forEach(function (ask) {
    if (media[ask[1]]) {
      media[ask[1]](ask[2]).then(granted(ask[0]), answer(ask[0]));
    } else {
      answer(ask[0])("unavailable");
    }
  });
  if (media.enumerateDevices) {
    media.enumerateDevices().then(function (devices) {
      // Without the permission a page learns no device's label.
      answer("devices")(devices.some(function (d) { return d.label; }) ? "granted" : "hidden");
    }, answer("devices"));
  } else {
    answer("devices")("unavailable");
  }
  if (navigator.clipboard && navigator.clipboard.readText) {
    navigator.clipboard.readText().then(function () { answer("clipboard")("read"); },
                                        answer("clipboard"));
  } else {
    answer("clipboard")("unavailable");
  }
  document.addEventListener("pointerlockchange", function () {
    answer("pointerlock")(document.pointerLockElement ? "locked" : "unlocked");
  });
  document.addEventListener("pointerlockerror", function () { answer("pointerlock")("error"); });
  addEventListener("keydown", function (event) {
    if (event.target !== document.body) return;
    if (event.key === "n") location.href = "/directory";
    if (event.key === "l") document.body.requestPointerLock();
    // The page asks to print a while later, over the menu's print dialog.
    if (event.key === "p") setTimeout(function () { print(); }, 2500);
  });
"""


def print_dialogs():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Print$"],
                         capture_output=True, text=True).stdout
    return out.split()


def keys(args):
    """Reload, history, zoom and find keys, mouse buttons, permission requests."""
    desktop = Desktop(args, "keys", "--on-load", on_load("", PERMISSIONS))
    route_path = urllib.parse.urlsplit(DEFAULT_ROUTE).path

    def page_loads():
        return desktop.server.paths().count(DEFAULT_ROUTE)

    try:
        desktop.start(route_path)
        server = desktop.server
        # Reload: the server sees the page again, for each key.
        for reload_key in ("F5", "ctrl+r"):
            before = page_loads()
            key(reload_key)
            check(wait_for(lambda: page_loads() == before + 1, 10), "%s did not reload"
                  % reload_key, server.paths()[-5:])
        desktop.wait_state(lambda s: s.get("path") == route_path, "no page after reload")

        # Zoom changes the page's CSS width; Actual Size restores it.
        width = int(last_state(server)["width"])
        key("ctrl+plus")
        desktop.wait_state(lambda s: int(s["width"]) < width, "Ctrl+plus did not zoom in")
        zoomed = int(last_state(server)["width"])
        key("ctrl+equal")
        desktop.wait_state(lambda s: int(s["width"]) < zoomed, "Ctrl+= did not zoom in")
        key("ctrl+minus")
        desktop.wait_state(lambda s: int(s["width"]) == zoomed, "Ctrl+minus did not zoom out")
        key("ctrl+0")
        desktop.wait_state(lambda s: int(s["width"]) == width, "Ctrl+0 did not restore")

        # Find: the match is selected on the page; Escape closes the bar.
        key("ctrl+f")
        time.sleep(0.5)
        xdotool("type", "--delay", "60", "prairie")
        desktop.wait_state(lambda s: s.get("selection") == "Prairie", "Find selected nothing")
        time.sleep(0.5)
        desktop.shot("find-bar.png")
        key("ctrl+g")
        time.sleep(0.5)
        key("Escape")
        time.sleep(0.5)

        # Permission requests are all refused on the page's side.
        key("l")
        desktop.wait_state(lambda s: "pointerlock" in s, "pointer lock got no answer")
        answers = {name: last_state(server).get(name) for name in (
            "geolocation", "notification", "camera", "screen", "devices", "clipboard",
            "pointerlock")}
        # Geolocation's error 1 is PERMISSION_DENIED. Camera and screen
        # capture may fail before any permission is asked (no devices under
        # Xvfb); what matters is that they are never granted.
        check(answers["geolocation"] == "1" and answers["notification"] == "denied" and
              answers["clipboard"] == "NotAllowedError" and answers["pointerlock"] == "error",
              "a permission was granted", answers)
        check(all(answers[name] not in (None, "granted") for name in (
            "camera", "screen", "devices")), "a device was granted", answers)

        # History: Alt+Left and Alt+Right, then the mouse's back button.
        key("n")
        desktop.wait_state(lambda s: s.get("path") == "/directory", "the link was not followed")
        key("alt+Left")
        desktop.wait_state(lambda s: s.get("path") == route_path, "Alt+Left did not go back")
        key("alt+Right")
        desktop.wait_state(lambda s: s.get("path") == "/directory",
                           "Alt+Right did not go forward")
        xdotool("mousemove", "--window", str(desktop.window), "400", "400")
        xdotool("click", "8")
        desktop.wait_state(lambda s: s.get("path") == route_path, "button 8 did not go back")
        xdotool("click", "9")
        desktop.wait_state(lambda s: s.get("path") == "/directory", "button 9 did not go forward")

        # Print opens the system's print dialog for the window; the page's
        # own window.print() while it is open brings that dialog forward and
        # opens no second one. Escape cancels it and leaves the page as it
        # was.
        key("p")
        key("ctrl+p")
        check(wait_for(lambda: print_dialogs(), 15, 0.3), "no print dialog")
        time.sleep(4)
        check(len(print_dialogs()) == 1, "expected one print dialog", print_dialogs())
        key("Escape")
        check(wait_for(lambda: not print_dialogs(), 10, 0.3), "the print dialog stayed")
        desktop.wait_state(lambda s: s.get("path") == "/directory", "the page went away")
    finally:
        desktop.close()


# The export page exports twice by script (a blob: URL the page revokes at
# once), downloads the server's attachment twice, saves a note from a data:
# URL, goes to a product URL that answers with an archive the engine cannot
# show (no attachment header), then reports its state.
EXPORTS = """
  var steps = [
    function () { document.getElementById("export-csv").click(); },
    function () { document.getElementById("export-csv").click(); },
    function () { document.getElementById("server-csv").click(); },
    function () { document.getElementById("server-csv").click(); },
    function () {
      var link = document.createElement("a");
      link.href = "data:text/plain;charset=utf-8,Call%20dispatch";
      link.download = "note.txt";
      link.click();
    },
    function () { location.href = "/demo/carriers.zip"; }
  ];
  steps.forEach(function (step, i) { setTimeout(step, 1000 + 1500 * i); });
"""
DOWNLOADS = {
    "carriers.csv": "USDOT,Carrier\n80806,Prairie Line Freight",
    "carriers (1).csv": "USDOT,Carrier\n80806,Prairie Line Freight",
    "report.csv": "month,loads\n2026-11,42\n",
    "report (1).csv": "month,loads\n2026-11,42\n",
    "note.txt": "Call dispatch",
    "carriers.zip": "PK\x05\x06" + "\x00" * 18,
}


def private_download_folder(session):
    folder = pathlib.Path(session.env["HOME"]) / "Saved files"
    (pathlib.Path(session.env["XDG_CONFIG_HOME"]) / "user-dirs.dirs").write_text(
        'XDG_DOWNLOAD_DIR="$HOME/Saved files"\n')
    return folder


def start_notification_daemon(env):
    daemon = subprocess.Popen([sys.executable, "-m", "dbusmock", "--template",
                               "notification_daemon"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    check(wait_for(lambda: "org.freedesktop.Notifications" in bus_names(), 15, 0.2),
          "the notification daemon did not start")
    return daemon


def bus_names():
    return subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                           "--object-path", "/org/freedesktop/DBus", "--method",
                           "org.freedesktop.DBus.ListNames"], capture_output=True,
                          text=True).stdout


def notices():
    """(summary, body) of every Notify call the daemon received."""
    from gi.repository import Gio, GLib
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    reply = bus.call_sync("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                          "org.freedesktop.DBus.Mock", "GetCalls", None,
                          GLib.VariantType("(a(tsav))"), Gio.DBusCallFlags.NONE, -1, None)
    return [(args[3], args[4]) for _, method, args in reply.unpack()[0] if method == "Notify"]


def downloads(args):
    """Script-made and server downloads land in the XDG download folder,
    never over an existing file, each with a notification, and the page
    stays."""
    folder = []
    desktop = Desktop(args, "downloads", "--on-load", on_load("/demo/export", EXPORTS),
                      setup=lambda session: folder.append(private_download_folder(session)))
    daemon = start_notification_daemon(desktop.session.env)
    try:
        desktop.start("/demo/export")
        folder = folder[0]

        def saved():
            return sorted(p.name for p in folder.iterdir()) if folder.is_dir() else []

        check(wait_for(lambda: saved() == sorted(DOWNLOADS), 30, 0.3), "wrong files saved",
              saved())
        for name, text in DOWNLOADS.items():
            check((folder / name).read_text() == text, "wrong content", name,
                  (folder / name).read_text())
        expected = sorted(("Download complete", name + " was saved.") for name in DOWNLOADS)
        check(wait_for(lambda: sorted(notices()) == expected, 10, 0.3), "wrong notifications",
              notices())
        # The page stayed, and no offline screen or error page replaced it.
        desktop.server.clear()
        desktop.wait_state(lambda s: s.get("path") == "/demo/export", "the page went away")
        check(brightness(desktop.shot("after-downloads.png")) > 0.6, "the page is not showing")
        log = desktop.session.log.read_text() if desktop.session.log.is_file() else ""
        check("failed" not in log, "a failure was logged", log[-500:])
    finally:
        desktop.close()
        daemon.terminate()
        daemon.wait()


def upload(args):
    """A file chosen in the system's file chooser reaches the product server."""
    desktop = Desktop(args, "upload", "--on-load", on_load("/demo/upload"))
    # Its path is typed, character by character, into a field that completes
    # folder names as it goes: a short one, wherever the work folder is.
    chosen = short_folder("ostrel-upload-") / "certificate.txt"
    chosen.write_text("Insured until 2027-06-30\n")
    try:
        desktop.start("/demo/upload")
        # The file input covers the page's upper part.
        xdotool("mousemove", "--window", str(desktop.window), "400", "300")
        xdotool("click", "1")
        time.sleep(2)
        # Typing a path into GTK's file chooser opens its location field;
        # Return chooses the file. From GTK 4.18 on the field completes a
        # folder's name after the cursor while the typing goes on, so what
        # it completed last is cut off first.
        xdotool("type", "--delay", "40", str(chosen))
        time.sleep(0.5)
        key("shift+End", "Delete", "Return")

        def uploads():
            return [u for e in desktop.server.requests() for u in e.get("uploads", [])]

        check(wait_for(lambda: uploads(), 20, 0.3), "nothing was uploaded",
              desktop.server.paths()[-5:])
        check(uploads() == [{"field": "document", "name": "certificate.txt",
                             "text": "Insured until 2027-06-30\n"}], "wrong upload", uploads())
    finally:
        desktop.close()


PORTAL = ("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop")


def portal_call(method, *arguments):
    subprocess.run(["gdbus", "call", "--session", "--dest", PORTAL[0], "--object-path",
                    PORTAL[1], "--method", "org.freedesktop.DBus.Mock." + method, *arguments],
                   check=True, stdout=subprocess.DEVNULL)


def appearance(args):
    """Pages follow the desktop's light or dark preference as the settings
    portal states it, also when it changes."""
    desktop = Desktop(args, "appearance", "--on-load", on_load())
    portal = subprocess.Popen([sys.executable, "-m", "dbusmock", PORTAL[0], PORTAL[1],
                               "org.freedesktop.portal.Settings"], env=desktop.session.env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        check(wait_for(lambda: PORTAL[0] in bus_names(), 15, 0.2), "the portal did not start")
        # The portal wraps the value in two variants.
        portal_call("AddMethod", "org.freedesktop.portal.Settings", "Read", "ss", "v",
                    "ret = dbus.UInt32(1, variant_level=2)")
        # GLib asks a portal on the bus for proxies too: every address is
        # reached directly.
        portal_call("AddMethod", "org.freedesktop.portal.ProxyResolver", "Lookup", "s", "as",
                    "ret = ['direct://']")
        desktop.start(urllib.parse.urlsplit(DEFAULT_ROUTE).path)
        desktop.wait_state(lambda s: s.get("dark") == "true", "the page is not dark")
        portal_call("EmitSignal", "org.freedesktop.portal.Settings", "SettingChanged", "ssv",
                    "[<'org.freedesktop.appearance'>, <'color-scheme'>, <<uint32 2>>]")
        desktop.wait_state(lambda s: s.get("dark") == "false", "the page did not turn light")
    finally:
        desktop.close()
        portal.terminate()
        portal.wait()


GROUPS = {
    "appearance": appearance,
    "leave-prompt": leave_prompt,
    "keys": keys,
    "downloads": downloads,
    "upload": upload,
}


if __name__ == "__main__":
    sys.exit(run_group(GROUPS))
