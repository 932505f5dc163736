#!/usr/bin/python3
"""The real ostrel-directory program with the demo product server.

Usage: test_e2e.py --program FILE --origin ORIGIN --demo-server FILE --work DIR GROUP

The program must be built with ORIGIN (http://127.0.0.1:PORT) as its product
origin. Every case runs it with a private home and private XDG folders,
watches what the product server is asked for and what the X screen shows,
and stops it afterwards. Run under xvfb-run and tests/bus/private-bus.
"""
import datetime
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import time
import urllib.parse

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "boot"))
from support import (PROBE_PATH, ProductServer, check, run_cases, short_folder,  # noqa: E402
                     test_arguments)

DEFAULT_ROUTE = "/dashboard/carriers?view=find"
WINDOW_TITLE = "Ostrel Directory"
LOG_FOLDER = "com.ostrel.directory"
LOG_NAME = "Ostrel Directory.log"
LOG_LINE = re.compile(
    r"^\[(\d{4}-\d{2}-\d{2})\]\[(\d{2}:\d{2}:\d{2})\]\[([^\[\]]+)\]\[(ERROR|WARN|INFO)\] (.*)$")
# The boot page's button colour: a screen with enough of it shows a button.
ACTION_BLUE = "rgb(0,102,255)"
BUTTON_PIXELS = 3000
# A product page script that tries to leave for an FTP server, which the
# navigation policy blocks with a warning in the log. (The engine itself
# refuses file: URLs from web pages before any policy sees them.)
BLOCKED_NAVIGATION = 'location.href = "ftp://127.0.0.1/x";'
# Generous waits: a cold start under Xvfb without a GPU takes a few seconds.
START = 30
MAGICK = "/usr/bin/convert-im6.q16" if os.path.exists("/usr/bin/convert-im6.q16") else "convert"


def wait_for(predicate, timeout, step=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


def shell_windows():
    """Ids of the viewable top-level windows titled exactly "Ostrel Directory"."""
    # xwininfo fails (BadWindow) when a window goes away while it walks the
    # tree, as windows do while a program closes: the listing is taken again.
    for _ in range(10):
        listing = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True,
                                 text=True)
        if listing.returncode == 0:
            break
        time.sleep(0.05)
    check(listing.returncode == 0, "xwininfo could not list the windows", listing.stderr)
    tree = listing.stdout
    ids = re.findall(r"^\s+(0x[0-9a-f]+) \"%s\":" % re.escape(WINDOW_TITLE), tree, re.M)
    viewable = []
    for window in ids:
        info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
        if "Map State: IsViewable" in info:
            viewable.append(window)
    return viewable


def window_state(window):
    """The ICCCM state the window manager gave the window: Normal or Iconic."""
    out = subprocess.run(["xprop", "-id", str(window), "WM_STATE"], capture_output=True,
                         text=True).stdout
    state = re.search(r"window state: (\w+)", out)
    return state.group(1) if state else None


def managed_windows():
    """Ids of the program's visible windows when a window manager has framed them."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                          "^%s$" % re.escape(WINDOW_TITLE)], capture_output=True, text=True).stdout
    return [int(line) for line in out.split()]


def active_window():
    """The window the window manager reports as active, as a number."""
    out = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True).stdout
    return int(out) if out.strip().isdigit() else None


def geometry(window):
    """The window's inner size and the minimum size it asks the window manager for."""
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    hints = subprocess.run(["xprop", "-id", window, "WM_NORMAL_HINTS"], capture_output=True,
                           text=True).stdout
    size = tuple(int(re.search(r"%s: (\d+)" % name, info).group(1))
                 for name in ("Width", "Height"))
    minimum = re.search(r"minimum size: (\d+) by (\d+)", hints)
    return size, tuple(int(v) for v in minimum.groups()) if minimum else None


def screenshot(window, path):
    subprocess.run(["import", "-window", window, str(path)], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return path


def colours(path):
    """How many colours the image holds; a blank window holds one."""
    return int(subprocess.run([MAGICK, str(path), "-format", "%k", "info:"], capture_output=True,
                              text=True, check=True).stdout)


def brightness(path):
    out = subprocess.run([MAGICK, str(path), "-colorspace", "gray", "-format", "%[fx:mean]",
                          "info:"], capture_output=True, text=True, check=True).stdout
    return float(out)


def button_pixels(path):
    """How many pixels are close to the boot page's button colour."""
    out = subprocess.run(
        [MAGICK, str(path), "-fuzz", "8%", "-fill", "black", "+opaque", ACTION_BLUE,
         "-fill", "white", "-opaque", ACTION_BLUE, "-colorspace", "gray",
         "-format", "%[fx:mean*w*h]", "info:"],
        capture_output=True, text=True, check=True).stdout
    return int(float(out))


class Session:
    """One run of the program with its own home, XDG folders and product server."""

    def __init__(self, args, name, tz="UTC"):
        self.args = args
        self.root = pathlib.Path(args.work) / name
        shutil.rmtree(self.root, ignore_errors=True)
        folders = {
            "HOME": "home", "XDG_CONFIG_HOME": "config", "XDG_DATA_HOME": "data",
            "XDG_CACHE_HOME": "cache", "XDG_STATE_HOME": "state",
        }
        self.env = dict(os.environ, TZ=tz)
        for variable, folder in folders.items():
            path = self.root / folder
            path.mkdir(parents=True)
            self.env[variable] = str(path)
        # The engine makes its sockets in the runtime folder: it stays short
        # wherever the work folder is.
        self.runtime = short_folder("ostrel-runtime-")
        self.env["XDG_RUNTIME_DIR"] = str(self.runtime)
        self.log = self.root / "state" / LOG_FOLDER / LOG_NAME
        self.server = None
        self.program = None
        # A command the program is started through, if any.
        self.wrapper = []

    def start_server(self, *options):
        port = urllib.parse.urlsplit(self.args.origin).port
        self.server = ProductServer(self.args.demo_server, port,
                                    self.root / "requests.jsonl", *options)
        return self.server

    def launch(self):
        self.stdout = open(self.root / "stdout.txt", "w")
        self.stderr = open(self.root / "stderr.txt", "w")
        self.program = subprocess.Popen([*self.wrapper, self.args.program], env=self.env,
                                        cwd=self.root,
                                        stdout=self.stdout, stderr=self.stderr)
        return self.program

    def launch_second(self, arguments=(), timeout=20):
        """Starts another copy and waits for it to end; returns its exit status and output."""
        try:
            second = subprocess.run([self.args.program, *arguments], env=self.env, cwd=self.root,
                                    capture_output=True, text=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the second copy was still running after %d s" % timeout)
        return second.returncode, second.stdout + second.stderr

    def wait_for_paths(self, expected, timeout=START):
        return wait_for(lambda: self.server.paths() == expected, timeout)

    def one_window(self, timeout=START):
        """Waits until the program shows its window and returns its id."""
        found = []
        wait_for(lambda: found.append(shell_windows()) or found[-1], timeout, 0.3)
        windows = found[-1] if found else []
        check(len(windows) == 1, "expected one program window", windows)
        return windows[0]

    def close(self):
        # Called while a case fails: what the program did goes with the
        # failure, taken before the program is stopped.
        failure = sys.exc_info()[1]
        if failure is not None:
            failure.add_note(self.account())
        if self.program and self.program.poll() is None:
            self.program.send_signal(signal.SIGTERM)
            try:
                self.program.wait(10)
            except subprocess.TimeoutExpired:
                self.program.kill()
                self.program.wait()
        if self.server:
            self.server.stop()
        wait_for(lambda: not self.windows(), 10, 0.2)

    def account(self):
        """What the program did: running or how it ended, a screenshot of the
        whole screen, and the last lines of its standard error and log file."""
        if self.program is None:
            lines = ["program: never started"]
        elif self.program.poll() is None:
            lines = ["program: still running (pid %d)" % self.program.pid]
        elif self.program.returncode < 0:
            lines = ["program: ended by %s" % signal.Signals(-self.program.returncode).name]
        else:
            lines = ["program: ended with status %d" % self.program.returncode]
        shot = self.root / "failure.png"
        if os.environ.get("DISPLAY"):
            taken = subprocess.run(["import", "-window", "root", str(shot)], capture_output=True,
                                   text=True)
        else:
            taken = subprocess.run(["grim", str(shot)], capture_output=True, text=True)
        lines.append("screenshot: %s" % shot if taken.returncode == 0 else
                     "no screenshot: %s" % taken.stderr.strip())
        for name, path in (("standard error", self.root / "stderr.txt"), ("log file", self.log)):
            try:
                last = path.read_text(errors="replace").splitlines()[-15:]
            except OSError as error:
                lines.append("%s: %s" % (name, error.strerror))
                continue
            lines.append("%s (%s), last %d lines:" % (name, path, len(last)))
            lines += ["  | " + line for line in last]
        return "\n".join(lines)

    def windows(self):
        """The program's windows on the display the session runs on."""
        return shell_windows()


def first_launch(args):
    session = Session(args, "first-launch")
    # The probe's answer is held back so that the boot page can be seen.
    # A loaded machine can take seconds to paint a new window's first page.
    server = session.start_server("--delay", "8000")
    try:
        session.launch()
        window = session.one_window()
        # The window holds the menu bar above the page: it is taller than the
        # page's 1280x860 (at least 390x640) by the bar's height.
        (width, height), minimum = geometry(window)
        bar = height - 860
        check(width == 1280 and minimum == (390, 640 + bar) and 0 < bar <= 40,
              "expected a 1280x860 page that cannot shrink below 390x640, under a menu bar",
              geometry(window))
        check(wait_for(lambda: server.paths() == [PROBE_PATH], START),
              "no probe from the boot page", server.paths())
        # The probe's answer is 8 s away: the boot page must be on screen before it.
        boot = session.root / "boot.png"
        check(wait_for(lambda: brightness(screenshot(window, boot)) < 0.3, 6.5, 0.3),
              "the boot page is not showing", brightness(boot))
        check(button_pixels(boot) < 500, "a button shows while loading", button_pixels(boot))
        # Once the first page is painted the program looks up who opens its
        # links (none in the private folders, which it warns about); the
        # window goes on showing a page, never a blank one.
        check(wait_for(lambda: session.log.is_file() and
                       "no program opens ostrel: links" in session.log.read_text(), START, 0.2),
              "the link handler was never looked up")
        looked_up = session.root / "after-lookup.png"
        screenshot(window, looked_up)
        check(colours(looked_up) > 10, "the window is blank after the lookup", colours(looked_up))
        check(session.wait_for_paths([PROBE_PATH, DEFAULT_ROUTE]),
              "expected the probe, then the default route", server.paths())
        probe, page = server.requests()
        check(probe["headers"].get("Sec-Fetch-Mode") == "no-cors", "probe mode", probe)
        check(page["headers"].get("Sec-Fetch-Mode") == "navigate", "page request", page)
        # The product pages are light, the boot page dark.
        check(wait_for(lambda: brightness(screenshot(window, session.root / "product.png")) > 0.6,
                       15, 0.5), "the product page never showed")
        check(shell_windows() == [window], "windows changed", shell_windows())
    finally:
        session.close()


def second_launch(args):
    session = Session(args, "second-launch")
    # The product page gets a line into the log, so that a second copy that
    # started the file over would show.
    server = session.start_server("--on-load", BLOCKED_NAVIGATION)
    try:
        first = session.launch()
        window = session.one_window()
        check(session.wait_for_paths([PROBE_PATH, DEFAULT_ROUTE]), "first launch did not load",
              server.paths())
        check(wait_for(lambda: session.log.is_file() and session.log.stat().st_size > 0, START),
              "nothing in the log file at " + str(session.log))
        time.sleep(1)
        before = (session.log.read_bytes(), session.log.stat().st_mtime_ns)
        status, output = session.launch_second()
        check(status == 0, "the second copy ended with status %d" % status, output)
        time.sleep(2)
        check(first.poll() is None, "the running copy ended")
        check(shell_windows() == [window], "the second copy changed the windows", shell_windows())
        check(server.paths() == [PROBE_PATH, DEFAULT_ROUTE], "the second copy loaded pages",
              server.paths())
        # The running copy may go on writing (its check of the link handler
        # comes a few seconds after the first page); the second copy neither
        # starts the file over nor adds a line of its own.
        after = session.log.read_bytes()
        added = after[len(before[0]):].decode().splitlines()
        check(after.startswith(before[0]) and
              all("[platform::desktop][WARN]" in line for line in added),
              "the second copy touched the log file", added)
    finally:
        session.close()


def hung_copy(args):
    """A second launch facing a running copy that does not answer (stopped
    here) tells the user in a small window and on standard error, and ends
    with status 1 once the window is closed."""
    session = Session(args, "hung-copy")
    session.start_server()
    second = None
    try:
        first = session.launch()
        window = session.one_window()
        first.send_signal(signal.SIGSTOP)
        second = subprocess.Popen([args.program], env=session.env, cwd=session.root,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        told = []

        def second_window():
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(second.pid)],
                                 capture_output=True, text=True).stdout
            told[:] = out.split()
            return told

        check(wait_for(second_window, 40, 0.5), "the second copy showed no window", second.poll())
        check(second.poll() is None, "the second copy ended before its window was closed")
        # Its Close button sits in the bottom right corner, inside an 18 pixel
        # margin.
        dialog = told[0]
        info = subprocess.run(["xwininfo", "-id", dialog], capture_output=True, text=True).stdout
        check("Ostrel Directory" in info, "the window is not the program's", info)
        width, height = (int(re.search(r"%s: (\d+)" % name, info).group(1))
                         for name in ("Width", "Height"))
        subprocess.run(["xdotool", "mousemove", "--window", dialog, str(width - 30),
                        str(height - 30), "click", "1"], check=True)
        try:
            _, errors = second.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            raise AssertionError("the second copy kept running after its window was closed")
        check(second.returncode == 1, "the second copy ended with status %d" % second.returncode,
              errors)
        check("Ostrel Directory is already running but not responding." in errors,
              "no message on standard error", errors)
    finally:
        if second and second.poll() is None:
            second.kill()
            second.wait()
        if session.program:
            session.program.send_signal(signal.SIGCONT)
        session.close()


def log_file(args):
    # A zone far from UTC: the log's times must stay in UTC.
    session = Session(args, "log-file", tz="Pacific/Kiritimati")
    session.start_server("--on-load", BLOCKED_NAVIGATION)
    warning = "blocked navigation with scheme ftp"
    try:
        session.launch()
        check(wait_for(lambda: session.log.is_file() and warning in session.log.read_text(),
                       START), "no warning in the log file", session.log)
        started = datetime.datetime.now(datetime.timezone.utc)
        lines = session.log.read_text().splitlines()
        bad = [line for line in lines if not LOG_LINE.match(line)]
        check(not bad, "log lines in the wrong format", bad)
        match = next(LOG_LINE.match(line) for line in lines if warning in line)
        date, clock, target, level, message = match.groups()
        check((target, level, message) == ("ostrel_carrier_shell_lib::windows", "WARN", warning),
              "wrong warning line", match.group(0))
        written = datetime.datetime.fromisoformat(date + "T" + clock + "+00:00")
        check(abs((started - written).total_seconds()) < 120, "the time is not UTC",
              match.group(0), started.isoformat())
        # Both targets get every line; a line held in a buffer would be lost
        # if the program were ended now.
        check(wait_for(lambda: match.group(0) in (session.root / "stdout.txt").read_text(), 5),
              "standard output lacks the line", (session.root / "stdout.txt").read_text()[-300:])
    finally:
        session.close()


def offline(args):
    session = Session(args, "offline")
    try:
        session.launch()
        window = session.one_window()
        shots = []

        def offline_shown():
            shots.append(screenshot(window, session.root / "offline.png"))
            return button_pixels(shots[-1]) > BUTTON_PIXELS

        check(wait_for(offline_shown, START, 0.5), "the offline screen never showed")
        # The screen stays: no automatic retry reaches a server that comes back.
        server = session.start_server()
        time.sleep(3)
        check(server.paths() == [], "the page retried by itself", server.paths())
        check(button_pixels(screenshot(window, session.root / "offline-later.png"))
              > BUTTON_PIXELS, "the offline screen went away")
    finally:
        session.close()


def bring_forward(args):
    """A second launch brings the running copy's main window back from the
    task bar and gives it the focus; a deep link among its arguments is
    handed to the running copy once, and shown in the same window.
    Minimising needs a window manager, so this case runs one."""
    session = Session(args, "bring-forward")
    manager = subprocess.Popen(["openbox", "--sm-disable"], env=session.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    server = session.start_server()
    try:
        session.launch()
        found = []
        wait_for(lambda: found.append(managed_windows()) or found[-1], START, 0.3)
        check(len(found[-1]) == 1, "expected one program window", found[-1])
        window = found[-1][0]
        check(session.wait_for_paths([PROBE_PATH, DEFAULT_ROUTE]), "first launch did not load",
              server.paths())
        subprocess.run(["xdotool", "windowminimize", "--sync", str(window)], check=True)
        check(wait_for(lambda: window_state(window) == "Iconic", 10), "the window did not minimise",
              window_state(window))
        status, output = session.launch_second(["ostrel://fleet-compass/carriers/80806"])
        check(status == 0, "the second copy ended with status %d" % status, output)
        check(wait_for(lambda: window_state(window) == "Normal", 10),
              "the main window stayed minimised", window_state(window))
        check(wait_for(lambda: active_window() == window, 10),
              "the main window did not get the focus", active_window(), window)
        carrier = ("/dashboard?next=carrier&returnUrl=%2Fdirectory%2Ftrucking-companies"
                   "%2Fcarrier-usdot-80806")
        wait_for(lambda: carrier in server.paths(), 10)
        time.sleep(2)
        check(server.paths() == [PROBE_PATH, DEFAULT_ROUTE, carrier],
              "the second copy's link was not shown once", server.paths())
        check(managed_windows() == [window], "the second copy changed the windows",
              managed_windows())
    finally:
        session.close()
        manager.terminate()
        manager.wait()


def route_while_probing(args):
    """A deep link that arrives while the boot page still waits for its
    probe's answer is shown in the window at once, and the answer, when it
    comes, sends the window nowhere: the boot page no longer hands over."""
    session = Session(args, "route-while-probing")
    server = session.start_server("--delay", "5000")
    try:
        session.launch()
        window = session.one_window()
        check(wait_for(lambda: server.paths() == [PROBE_PATH], START), "no probe from the boot page",
              server.paths())
        status, output = session.launch_second(["ostrel://fleet-compass/carriers/80806"])
        check(status == 0, "the second copy ended with status %d" % status, output)
        carrier = ("/dashboard?next=carrier&returnUrl=%2Fdirectory%2Ftrucking-companies"
                   "%2Fcarrier-usdot-80806")
        check(wait_for(lambda: carrier in server.paths(), 10), "the link was not shown",
              server.paths())
        # Past the probe's held answer.
        time.sleep(6)
        check(server.paths() == [PROBE_PATH, carrier], "the boot page went on after the link",
              server.paths())
        check(brightness(screenshot(window, session.root / "route.png")) > 0.6,
              "the product page is not showing")
        check(shell_windows() == [window], "windows changed", shell_windows())
    finally:
        session.close()


def start_failure(args):
    """A log folder that cannot be created stops the start before any window."""
    session = Session(args, "start-failure")
    blocker = session.root / "blocker"
    blocker.write_text("a file where the state folder would be\n")
    session.env["XDG_STATE_HOME"] = str(blocker / "state")
    try:
        completed = subprocess.run([args.program], env=session.env, cwd=session.root,
                                   capture_output=True, text=True, timeout=START)
    except subprocess.TimeoutExpired:
        raise AssertionError("the program kept running without its log folder")
    check(completed.returncode != 0, "the failed start ended with status 0", completed.stderr)
    check(completed.stderr.startswith("Ostrel shell failed to start: "),
          "no start failure message", completed.stderr)
    check(shell_windows() == [], "a window opened", shell_windows())


GROUPS = {
    "first-launch": first_launch,
    "second-launch": second_launch,
    "hung-copy": hung_copy,
    "log-file": log_file,
    "offline": offline,
    "bring-forward": bring_forward,
    "route-while-probing": route_while_probing,
    "start-failure": start_failure,
}


def run_group(groups):
    """Runs the one group of `groups` named on the command line."""
    args = test_arguments("--program", (["group"], {"choices": sorted(groups)}))
    return run_cases([(args.group, lambda: groups[args.group](args))])


if __name__ == "__main__":
    sys.exit(run_group(GROUPS))
