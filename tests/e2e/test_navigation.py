#!/usr/bin/python3
"""Where the real ostrel-directory program lets its window go, and what it
hands to the system instead.

Usage: test_navigation.py --program FILE --origin ORIGIN --demo-server FILE --work DIR

The program must be built with ORIGIN (http://127.0.0.1:PORT) as its product
origin. One run of the program walks through every kind of link: the demo
product page acts by itself (the server's --on-load script) and follows a
foreign web link, a mail and a telephone link in quick succession, asks twice
for a new window, tries a file: and a data: URL, goes to a doubled redirect
location and finally to Google's sign-in page. The default handler for web,
mail and telephone links is a recorder installed in a private XDG data folder,
so nothing leaves the machine. The cases then judge what the recorder, the
log file, the product server and the X screen saw. Run under xvfb-run and
tests/bus/private-bus.
"""
import json
import pathlib
import re
import subprocess
import sys
import time

from test_e2e import (BUTTON_PIXELS, DEFAULT_ROUTE, LOG_LINE, PROBE_PATH, Session, brightness,
                      button_pixels, check, run_cases, screenshot, shell_windows, test_arguments,
                      wait_for)

LOG_TARGET = "ostrel_carrier_shell_lib::windows"
FOREIGN = "https://carrier-news.example/foreign"
MAIL = "mailto:dispatch@example.com"
PHONE = "tel:+15555550100"
OPENED = "https://maps.example/route"
BLANK = "https://carrier-news.example/blank"
GOOGLE = "https://accounts.google.com/o/oauth2/auth?x=1"
DOUBLED = "/dashboard,%20/dashboard?x=1"
REPAIRED = "/dashboard?x=1"
SCHEMES = ("x-scheme-handler/https", "x-scheme-handler/http", "x-scheme-handler/mailto",
           "x-scheme-handler/tel")

# The steps of the product page, each run a delay after the one before.
# Opens that must be admitted are 3.5 s apart, well over the throttle's
# two seconds even when the page's timers and the program run late on a
# busy machine; the telephone link follows the mail link at once and must be
# dropped. The engine itself refuses a file: link on a web page before any
# policy is asked, but a script's window.open hands its file: URL to the
# program, which must refuse it. A link with a new-window target reaches the
# program by another way than window.open and must be handed on once too.
# The last step leaves the page for the
# doubled redirect location, whose repaired page then follows the sign-in
# link.
ON_LOAD = """(function () {
  "use strict";
  function follow(href, target) {
    var link = document.createElement("a");
    link.href = href;
    if (target) link.target = target;
    document.body.appendChild(link);
    link.click();
  }
  var steps = {
    %(default)s: [
      [1000, function () { follow(%(foreign)s); }],
      [3500, function () { follow(%(mail)s); }],
      [150, function () { follow(%(phone)s); }],
      [3500, function () { window.open(%(opened)s); }],
      [500, function () { window.open("file:///etc/hostname"); }],
      [500, function () { follow("data:text/html,hi"); }],
      [2500, function () { follow(%(blank)s, "_blank"); }],
      [1000, function () { location.href = %(doubled)s; }]
    ],
    %(repaired)s: [
      [1000, function () { follow(%(google)s); }]
    ]
  }[location.pathname + location.search] || [];
  (function next(i) {
    if (i === steps.length) return;
    setTimeout(function () { steps[i][1](); next(i + 1); }, steps[i][0]);
  })(0);
})();""" % {name: json.dumps(value) for name, value in {
    "default": DEFAULT_ROUTE, "foreign": FOREIGN, "mail": MAIL, "phone": PHONE, "opened": OPENED,
    "blank": BLANK, "doubled": DOUBLED, "repaired": REPAIRED, "google": GOOGLE}.items()}


def install_recorder(session):
    """Makes a recording script the default handler of web, mail and telephone
    links for the session's XDG folders; returns the file it appends to."""
    opened = session.root / "opened.txt"
    script = session.root / "recorder.sh"
    # One write per line, so that lines of two opens cannot interleave.
    script.write_text("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % opened)
    script.chmod(0o755)
    applications = pathlib.Path(session.env["XDG_DATA_HOME"]) / "applications"
    applications.mkdir(parents=True, exist_ok=True)
    (applications / "recorder.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\n"
        "Exec=%s %%u\nMimeType=%s;\n" % (script, ";".join(SCHEMES)))
    (pathlib.Path(session.env["XDG_CONFIG_HOME"]) / "mimeapps.list").write_text(
        "[Default Applications]\n" + "".join("%s=recorder.desktop\n" % s for s in SCHEMES))
    # The fixture is only worth something if GIO resolves it as the program will.
    for scheme in SCHEMES:
        answer = subprocess.run(["gio", "mime", scheme], env=session.env, capture_output=True,
                                text=True).stdout
        check(answer.startswith("Default application for") and "recorder.desktop" in
              answer.splitlines()[0], "GIO does not resolve the recorder", scheme, answer)
    return opened


class MapWatch:
    """Records every window mapped on the root window from now on. Xvfb runs
    no window manager, so each top-level window that any program shows is
    mapped there, however briefly it stays."""

    MAPPED = re.compile(r"^MapNotify event,.*\n\s+event 0x[0-9a-f]+, window (0x[0-9a-f]+),", re.M)

    def __init__(self, path):
        self.path = path
        self._processes = []

    def start(self):
        # An X server resets when its last client leaves, and a reset drops
        # connections still being opened. A client that stays connected from
        # here on (xprop prints the property's state once it is connected)
        # keeps the short-lived xprop calls below from cutting off xev.
        holder = self._spawn(["xprop", "-root", "-spy", "CUT_BUFFER0"], subprocess.PIPE)
        check(holder.stdout.readline().startswith("CUT_BUFFER0"),
              "xprop could not connect to the display")
        with open(self.path, "w") as output:
            xev = self._spawn(["xev", "-root", "-event", "substructure", "-event", "property"],
                              output)
        # xev has no word for "listening": a property change on the root
        # window that it reports shows that no later map can be missed.
        check(wait_for(lambda: self._listening(xev), 10, 0.1),
              "xev does not report the root's events", xev.poll(), self.path.read_text()[-500:])

    def _spawn(self, command, stdout):
        # Line-buffered, so that a line is there as soon as it is printed.
        process = subprocess.Popen(["stdbuf", "-oL", *command], stdout=stdout,
                                   stderr=subprocess.STDOUT, text=True)
        self._processes.append(process)
        return process

    def _listening(self, xev):
        if xev.poll() is not None:
            return False
        subprocess.run(["xprop", "-root", "-f", "_OSTREL_NAV_WATCH", "8s", "-set",
                        "_OSTREL_NAV_WATCH", "listening"], check=True)
        return "(_OSTREL_NAV_WATCH)" in self.path.read_text()

    def stop(self):
        """Ends the watch; returns the ids of the windows mapped meanwhile."""
        for process in reversed(self._processes):
            process.terminate()
            process.wait(10)
            if process.stdout:
                process.stdout.close()
        text = self.path.read_text() if self.path.exists() else ""
        return [int(window, 16) for window in self.MAPPED.findall(text)]


def run_program(args):
    """Runs the program through the page's steps; returns what was seen."""
    session = Session(args, "navigation")
    seen = {"root": session.root}
    opened = install_recorder(session)
    server = session.start_server("--on-load", ON_LOAD)
    watch = MapWatch(session.root / "xev.txt")
    try:
        watch.start()
        session.launch()
        window = session.one_window()
        seen["window"] = int(window, 16)

        def recorded():
            return opened.read_text().splitlines() if opened.exists() else []

        # Every step of the first page has run once the repaired page loads.
        seen["repaired loaded"] = wait_for(lambda: REPAIRED in server.paths(), 90, 0.3)
        seen["sign-in help shown"] = wait_for(
            lambda: sign_in_help_showing(screenshot(window, session.root / "sign-in.png")), 30,
            0.5)
        # Late arrivals would show within a few more seconds: the recorder is
        # started by the program, and the boot page would probe at once.
        wait_for(lambda: len(recorded()) >= 4, 15, 0.3)
        time.sleep(4)
        seen["recorded"] = recorded()
        seen["paths"] = server.paths()
        seen["log"] = session.log.read_text() if session.log.is_file() else ""
        seen["running"] = session.program.poll() is None
        seen["windows at the end"] = [int(w, 16) for w in shell_windows()]
    finally:
        seen["mapped"] = watch.stop()
        session.close()
    return seen


def sign_in_help_showing(shot):
    # The boot page is dark; of its screens only the offline and sign-in
    # help screens show a button, and the offline one needs a probe first.
    return brightness(shot) < 0.3 and button_pixels(shot) > BUTTON_PIXELS


def window_warnings(log):
    """The messages of the windows module's warning lines, in order."""
    found = []
    for line in log.splitlines():
        match = LOG_LINE.match(line)
        if match and match.group(3) == LOG_TARGET and match.group(4) == "WARN":
            found.append(match.group(5))
    return found


def make_cases(args):
    seen = {}

    def scenario():
        try:
            seen.update(run_program(args))
        except (OSError, RuntimeError, subprocess.SubprocessError) as error:
            # A tool or the server that did not start: every case fails, and
            # the summary line still says so.
            raise AssertionError("the run broke off: %s" % error) from error
        check(seen["running"], "the program ended during the run")

    def external_opens():
        # Only the admitted web and mail links and the two new-window
        # requests reach the handler, unchanged and in the page's order.
        check(seen["recorded"] == [FOREIGN, MAIL, OPENED, BLANK], "wrong opens recorded",
              seen["recorded"])

    def rapid_open_dropped():
        found = window_warnings(seen["log"])
        dropped = [w for w in found if w.startswith("dropped a rapid external open")]
        check(dropped == ["dropped a rapid external open for host None"],
              "expected exactly the telephone link dropped", found)
        check(not any(w.startswith("could not open") for w in found), "an open failed", found)

    def other_schemes_blocked():
        found = window_warnings(seen["log"])
        for scheme in ("file", "data"):
            check("blocked navigation with scheme " + scheme in found,
                  "no warning for the %s: URL" % scheme, found)

    def doubled_redirect_repaired():
        check(seen["repaired loaded"], "the repaired page never loaded", seen["paths"])
        doubled = [p for p in seen["paths"] if ",%20" in p or ", " in p]
        check(not doubled, "the server saw the doubled location", doubled)

    def sign_in_help():
        check(seen["sign-in help shown"], "the sign-in help screen never showed",
              str(seen["root"] / "sign-in.png"))
        # The help screen makes no request: no probe and no /sign-in after
        # the repaired page. (That Google's page went to no browser either is
        # part of the recorder's exact list.)
        check(seen["paths"] == [PROBE_PATH, DEFAULT_ROUTE, REPAIRED],
              "unexpected product requests", seen["paths"])

    def only_the_main_window():
        # The program's one window is mapped once and stays; nothing else
        # is ever mapped, not even for a moment.
        check(seen["mapped"] == [seen["window"]], "other windows were mapped",
              [hex(w) for w in seen["mapped"]], hex(seen["window"]))
        check(seen["windows at the end"] == [seen["window"]], "the window is gone",
              seen["windows at the end"])

    def guarded(case):
        def run():
            check(seen.get("running") is not None, "the run did not complete")
            case()
        return run

    return [("scenario", scenario)] + [
        (case.__name__.replace("_", "-"), guarded(case))
        for case in (external_opens, rapid_open_dropped, other_schemes_blocked,
                     doubled_redirect_repaired, sign_in_help, only_the_main_window)]


def main():
    args = test_arguments("--program")
    return run_cases(make_cases(args))


if __name__ == "__main__":
    sys.exit(main())
