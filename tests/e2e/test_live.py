#!/usr/bin/python3
"""A day's use of the real ostrel-directory program: website data across a
restart, frames the product embeds (a card check among them), a product
server that goes away and comes back, and a web content process that dies.

Usage: test_live.py --program FILE --origin ORIGIN --demo-server FILE --work DIR GROUP

Built and run as test_e2e.py is (loopback product origin, xvfb-run,
tests/bus/private-bus). Clicks and key presses are real X input (xdotool, XTest).
"""
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import time

from test_e2e import (ACTION_BLUE, BUTTON_PIXELS, DEFAULT_ROUTE, MAGICK, PROBE_PATH,
                      START, Session, brightness, button_pixels, check, run_cases, screenshot,
                      shell_windows, test_arguments, wait_for)
from test_navigation import install_recorder, window_warnings

DOCS = pathlib.Path(__file__).resolve().parent.parent.parent / "docs"


def blue_area_centre(window, path):
    """The centre of the boot page's button (or any area of the action
    blue) in the window's coordinates, or None."""
    screenshot(window, path)
    box = subprocess.run(
        [MAGICK, str(path), "-fuzz", "8%", "-fill", "black", "+opaque", ACTION_BLUE,
         "-fill", "white", "-opaque", ACTION_BLUE, "-trim", "-format", "%w %h %X %Y", "info:"],
        capture_output=True, text=True, check=True).stdout.split()
    width, height, left, top = (int(v) for v in box)
    if width < 20 or height < 20:
        return None
    return left + width // 2, top + height // 2


def click(window, position):
    subprocess.run(["xdotool", "mousemove", "--window", str(int(window, 16)), str(position[0]),
                    str(position[1]), "click", "1"], check=True)


def click_blue(window, path):
    position = blue_area_centre(window, path)
    check(position is not None, "nothing to click on screen", str(path))
    click(window, position)


def showing_button_screen(window, path):
    """The boot page is dark; its failure screens show one blue button."""
    shot = screenshot(window, path)
    return brightness(shot) < 0.3 and button_pixels(shot) > BUTTON_PIXELS


def showing_product(window, path):
    return brightness(screenshot(window, path)) > 0.6


def log_warnings(session):
    return window_warnings(session.log.read_text() if session.log.is_file() else "")


def web_processes(program):
    """The program's web content processes (children, or grandchildren under
    the sandbox)."""
    names, parents = {}, {}
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        pid = int(entry.name)
        names[pid] = stat[stat.index("(") + 1:stat.rindex(")")]
        parents[pid] = int(stat[stat.rindex(")") + 2:].split()[1])

    def descends(pid):
        while pid > 1:
            if pid == program.pid:
                return True
            pid = parents.get(pid, 0)
        return False

    return [pid for pid, name in names.items() if name == "WebKitWebProces" and descends(pid)]


def resident_mb(pid):
    try:
        status = pathlib.Path("/proc/%d/status" % pid).read_text()
    except OSError:
        return 0
    for line in status.splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) // 1024
    return 0


def process_ends(session):
    return sum(1 for w in log_warnings(session) if w.startswith("the web content process"))


def kill_page_process(session):
    """Kills the web content process of the page on screen. Beside it WebKit
    keeps a process started ahead for the next navigation, and the boot
    page's may linger; killing those goes unnoticed. The page's process is
    usually the one with the largest resident set (it has laid out and
    painted the page), so the processes are killed in that order until the
    program reports that its page's process ended. Returns the id killed."""
    ends = process_ends(session)
    processes = sorted(web_processes(session.program), key=resident_mb, reverse=True)
    check(processes, "the program has no web content process")
    for pid in processes:
        os.kill(pid, signal.SIGKILL)
        if wait_for(lambda: process_ends(session) > ends, 3, 0.1):
            return pid
    raise AssertionError("no web content process of the page was found", processes)


# ---- Website data ----------------------------------------------------------

# The first run stores a value and signs in; every run reports what it finds.
KEEPER = """(function () {
  if (location.pathname !== "/dashboard/carriers") return;
  var kept = localStorage.getItem("ostrel-demo");
  fetch("/demo/echo?stored=" + encodeURIComponent(String(kept)));
  if (kept === null) {
    localStorage.setItem("ostrel-demo", "kept");
    setTimeout(function () { location.href = "/demo/sign-in"; }, 300);
  }
})();"""


def quit_with_ctrl_q(session, window):
    # A click gives the window the keyboard focus; the key goes through XTest.
    click(window, (640, 600))
    subprocess.run(["xdotool", "key", "ctrl+q"], check=True)
    try:
        return session.program.wait(20)
    except subprocess.TimeoutExpired:
        raise AssertionError("Ctrl+Q did not quit the program")


def website_data(args):
    session = Session(args, "website-data")
    server = session.start_server("--on-load", KEEPER)
    try:
        session.launch()
        window = session.one_window()
        check(wait_for(lambda: "/demo/sign-in" in server.paths(), START),
              "the first run never signed in", server.paths())
        check(wait_for(lambda: showing_product(window, session.root / "signed-in.png"), 15, 0.5),
              "the signed-in page never showed")
        check(quit_with_ctrl_q(session, window) == 0, "the program did not end cleanly")
        first = server.requests()
        server.clear()

        session.launch()
        session.one_window()
        check(wait_for(lambda: any(p.startswith("/demo/echo") for p in server.paths()), START),
              "the second run never reported", server.paths())
        second = server.requests()
    finally:
        session.close()

    def cookie_of(requests, path):
        found = [r for r in requests if r["path"] == path]
        check(found, "no request for " + path, [r["path"] for r in requests])
        return found[0]["headers"].get("Cookie")

    check(cookie_of(first, DEFAULT_ROUTE) is None, "the first run already had cookies")
    check("/demo/echo?stored=null" in [r["path"] for r in first], "storage was not empty at first")
    check(cookie_of(second, DEFAULT_ROUTE) == "ostrel_lasting=yes",
          "only the lasting cookie must come back", cookie_of(second, DEFAULT_ROUTE))
    check("/demo/echo?stored=kept" in [r["path"] for r in second], "local storage was lost",
          [r["path"] for r in second])
    data = session.root / "data" / "com.ostrel.directory"
    check((data / "cookies.sqlite").is_file(), "no cookie store", sorted(os.listdir(data)))
    check((session.root / "cache" / "com.ostrel.directory").is_dir(), "no cache folder")


# ---- Frames ------------------------------------------------------------------

FRAMES = """(function () {
  "use strict";
  var where = location.hostname + location.pathname;
  function later(ms, step) { setTimeout(step, ms); }
  if (where === "127.0.0.1/dashboard/carriers") {
    later(300, function () { location.href = "/demo/frames"; });
  }
  if (where === "127.0.0.1/demo/frames") {
    // Empty windows asked for: the page must stay as it is.
    window.open("about:blank");
    window.open();
    later(500, function () { fetch("/demo/echo?alive"); });
    // After the real click on the link, this page leaves for the other site
    // by script.
    document.getElementById("outside").addEventListener("click", function () {
      later(3000, function () { location.href = "http://localhost:" + location.port +
                                                "/demo/outside-script"; });
    });
  }
  if (where === "localhost/demo/challenge") {
    later(300, function () { document.getElementById("mail").click(); });
    later(600, function () { document.getElementById("blank").click(); });
    later(900, function () { document.querySelector("#answer button").click(); });
  }
})();"""


# Binds the folder argv[1] over the system's trust anchors (the file GnuTLS
# reads, /etc/ssl/certs/ca-certificates.crt) in the mount namespace this
# runs in, then becomes the command argv[2:].
TRUST_ONLY = """import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
if libc.mount(sys.argv[1].encode(), b"/etc/ssl/certs", None, 4096, None) != 0:  # MS_BIND
    sys.exit("cannot bind the test's trust anchors: " + os.strerror(ctypes.get_errno()))
os.execv(sys.argv[2], sys.argv[2:])"""


def https_challenge(session):
    """A certificate authority made for this run and a certificate for
    localhost that it signs. The program trusts that authority alone, in a
    mount namespace of its own, so the machine's trust is neither used nor
    changed. Returns the server's --tls arguments."""
    folder = session.root / "tls"
    anchors = folder / "anchors"
    anchors.mkdir(parents=True)
    (folder / "leaf.ext").write_text("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n"
                                     "extendedKeyUsage=serverAuth\n")

    def openssl(*arguments):
        subprocess.run(["openssl", *arguments], cwd=folder, check=True, capture_output=True)

    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *key, "-keyout", "ca.key", "-out", "ca.crt", "-days", "2",
            "-subj", "/CN=Ostrel test authority")
    openssl("req", *key, "-keyout", "leaf.key", "-out", "leaf.csr", "-subj", "/CN=localhost")
    openssl("x509", "-req", "-in", "leaf.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "leaf.crt", "-days", "2", "-extfile", "leaf.ext")
    shutil.copy(folder / "ca.crt", anchors / "ca-certificates.crt")
    session.wrapper = ["unshare", "--mount", "--propagation", "private", sys.executable, "-c",
                       TRUST_ONLY, str(anchors)]
    return ["--tls", str(folder / "leaf.crt"), str(folder / "leaf.key")]


def framed_session(args, name, on_load, tls=False):
    """A session whose product pages run `on_load`, with the recording
    default handler, and with `tls` the challenge frame on https:
    (session, server, the other site's origin on the product's port, a
    function that reads what the handler was asked to open)."""
    session = Session(args, name)
    opened = install_recorder(session)
    server = session.start_server("--on-load", on_load, *(https_challenge(session) if tls else []))
    port = args.origin.rsplit(":", 1)[1]

    def recorded():
        return opened.read_text().splitlines() if opened.exists() else []

    return session, server, "http://localhost:%s" % port, recorded


def frames(args):
    session, server, other, recorded = framed_session(args, "frames", FRAMES, tls=True)

    def on_other_site():
        """Requests to localhost: the challenge's https port or the product's."""
        return [(r["method"], r["path"], r["headers"].get("Cookie")) for r in server.requests()
                if r["headers"].get("Host", "").startswith("localhost:")]

    try:
        session.launch()
        window = session.one_window()
        check(wait_for(lambda: ("POST", "/demo/challenge/answer", "challenge=passed")
                       in on_other_site(), START), "the challenge never answered with its cookie",
              on_other_site())
        check(wait_for(lambda: "/demo/echo?alive" in server.paths(), 10),
              "the page did not survive the empty new windows", server.paths())
        check(wait_for(lambda: blue_area_centre(window, session.root / "frames.png"), 10, 0.5),
              "the link is not on screen")
        click_blue(window, session.root / "frames.png")
        check(wait_for(lambda: len(recorded()) >= 2, 20, 0.3), "opens missing", recorded())
        time.sleep(2)
        seen_other = on_other_site()
        warnings = log_warnings(session)
        windows = shell_windows()
        paths = server.paths()
    finally:
        session.close()
    check(recorded() == [other + "/demo/outside-click", other + "/demo/outside-script"],
          "wrong opens", recorded())
    # Neither the click nor the script-driven navigation is requested by
    # the program: a one-time link must reach the browser unspent.
    check([p for _, p, _ in seen_other] == ["/demo/challenge", "/demo/challenge/answer"],
          "unexpected requests to the other site", seen_other)
    check(sorted(warnings) == ["blocked navigation with scheme ftp",
                               "blocked navigation with scheme mailto"],
          "unexpected warnings", warnings)
    check(len(windows) == 1, "expected one window", windows)
    check("/demo/outside-blank" not in paths, "the frame's new-window link was loaded")


CARD_CHECK = """(function () {
  "use strict";
  var where = location.hostname + location.pathname;
  if (where === "127.0.0.1/dashboard/carriers") {
    setTimeout(function () { location.href = "/demo/card-check"; }, 300);
  }
  if (where === "127.0.0.1/demo/card-check") {
    // The payment provider's script submits the check, as such pages do.
    setTimeout(function () { document.getElementById("pay").submit(); }, 300);
    setInterval(function () { fetch("/demo/echo?still-here"); }, 250);
  }
})();"""


def card_check(args):
    session, server, other, recorded = framed_session(args, "card-check", CARD_CHECK)

    def posted():
        return [(r["method"], r.get("form")) for r in server.requests()
                if r["path"] == "/demo/acs"]

    def alive():
        return server.paths().count("/demo/echo?still-here")

    try:
        session.launch()
        window = session.one_window()
        check(wait_for(lambda: posted(), START), "the check never reached its frame",
              server.paths())
        check(wait_for(lambda: blue_area_centre(window, session.root / "offer.png"), 10, 0.5),
              "the frame's link is not on screen")
        click_blue(window, session.root / "offer.png")
        check(wait_for(lambda: recorded(), 20, 0.3), "the link never reached the browser")
        pings = alive()
        time.sleep(2)
        check(alive() > pings, "the product page is gone")
        paths = server.paths()
    finally:
        session.close()
    check(posted() == [("POST", {"PaReq": ["check 42&more"], "MD": ["order-7"]})],
          "the check's fields did not arrive as posted", posted())
    # The browser gets what the user followed, and only that; the window
    # never asked for it, so a one-time link reaches the browser unspent.
    check(recorded() == [other + "/demo/outside-top"], "wrong opens", recorded())
    check("/demo/outside-top" not in paths, "the window loaded the frame's link", paths)


# ---- Offline and back --------------------------------------------------------

LEAVE_LATER = """(function () {
  if (location.pathname === "/dashboard/carriers") {
    setTimeout(function () { location.href = "/directory?from=find"; }, 4000);
  }
})();"""


def offline_and_back(args):
    session = Session(args, "offline-and-back")
    server = session.start_server("--on-load", LEAVE_LATER)
    try:
        session.launch()
        window = session.one_window()
        check(session.wait_for_paths([PROBE_PATH, DEFAULT_ROUTE]), "no first load",
              server.paths())
        server.stop()
        shot = session.root / "offline.png"
        check(wait_for(lambda: showing_button_screen(window, shot), 20, 0.5),
              "the offline screen never showed")
        warnings = log_warnings(session)
        check(len(warnings) == 1 and warnings[0].startswith(
            "a page failed to load, showing the offline screen: "), "log", warnings)
        server = session.start_server()
        time.sleep(1)
        check(server.paths() == [], "the offline screen retried by itself", server.paths())
        click_blue(window, shot)
        check(session.wait_for_paths([PROBE_PATH, "/directory?from=find"]),
              "Try again did not probe and open the page", server.paths())
        check(wait_for(lambda: showing_product(window, session.root / "back.png"), 15, 0.5),
              "the product page never showed")
    finally:
        session.close()


# ---- Web process crashes -----------------------------------------------------

def crash(args):
    session = Session(args, "crash")
    server = session.start_server()
    try:
        session.launch()
        window = session.one_window()
        check(session.wait_for_paths([PROBE_PATH, DEFAULT_ROUTE]), "no first load",
              server.paths())
        check(wait_for(lambda: showing_product(window, session.root / "page.png"), 15, 0.5),
              "the product page never showed")
        kill_page_process(session)
        check(session.wait_for_paths([PROBE_PATH, DEFAULT_ROUTE, DEFAULT_ROUTE]),
              "the page was not reloaded", server.paths())
        check(wait_for(lambda: showing_product(window, session.root / "reloaded.png"), 15, 0.5),
              "the reloaded page never showed")
        kill_page_process(session)
        shot = session.root / "crashed.png"
        check(wait_for(lambda: showing_button_screen(window, shot), 20, 0.5),
              "the crash screen never showed")
        time.sleep(1)
        check(server.paths() == [PROBE_PATH, DEFAULT_ROUTE, DEFAULT_ROUTE],
              "the crashed page was loaded again by itself", server.paths())
        warnings = log_warnings(session)
        check(warnings == [
            "the web content process of window main ended unexpectedly; reloading the page",
            "the web content process of window main ended again within 30 s; "
            "showing the crash screen"], "log", warnings)
        click_blue(window, shot)
        check(session.wait_for_paths([PROBE_PATH] + [DEFAULT_ROUTE] * 3),
              "Reload did not bring the page back", server.paths())
        check(wait_for(lambda: showing_product(window, session.root / "back.png"), 15, 0.5),
              "the product page never showed")
        check(session.program.poll() is None, "the program ended")
    finally:
        session.close()


GROUPS = {
    "website-data": website_data,
    "frames": frames,
    "card-check": card_check,
    "offline-and-back": offline_and_back,
    "crash": crash,
}


def main():
    args = test_arguments("--program", (["group"], {"choices": sorted(GROUPS)}))
    return run_cases([(args.group, lambda: GROUPS[args.group](args))])


if __name__ == "__main__":
    sys.exit(main())
