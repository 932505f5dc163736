#!/usr/bin/python3
"""The real program's start behind the desktop portal: a stand-in portal
(tests/bus/portal.py) on the private session bus that answers, one that owns
its name and never answers, and no portal at all.

Usage: test_portal.py --program FILE --origin ORIGIN --demo-server FILE --work DIR GROUP

Built and run as test_e2e.py is (loopback product origin, xvfb-run,
tests/bus/private-bus).
"""
import pathlib
import subprocess
import sys
import time

from test_e2e import DEFAULT_ROUTE, START, Session, check, run_group, wait_for
from support import PROBE_PATH

PORTAL = pathlib.Path(__file__).resolve().parent.parent / "bus" / "portal.py"
PORTAL_NAME = "org.freedesktop.portal.Desktop"
# GTK waits up to the bus's 25 s call time-out for a silent portal: a first
# window well before that shows the wait was avoided. Not a speed goal (the
# benchmark bench/portal.sh measures); it only tells a hang from a start.
HANG = 10
# Where this file exists GLib takes every process for a Flatpak's and looks
# up proxies through the portal too, so behind a silent one no page loads.
FLATPAK_INFO = pathlib.Path("/.flatpak-info")


def start_portal(session, *options):
    record = session.root / "portal.txt"
    portal = subprocess.Popen(["/usr/bin/python3", str(PORTAL), "--record", str(record), *options],
                              env=session.env, stdout=subprocess.PIPE, text=True)
    check(portal.stdout.readline().strip() == "ready", "the stand-in portal did not start")
    return portal, record


def stop_portal(portal):
    portal.kill()
    portal.wait()
    portal.stdout.close()


def portal_warnings(session):
    text = session.log.read_text() if session.log.is_file() else ""
    return [line for line in text.splitlines() if "[WARN]" in line and PORTAL_NAME in line]


def start_and_time(session):
    """Launches the program; returns the seconds until its window showed."""
    session.start_server()
    started = time.monotonic()
    session.launch()
    check(wait_for(session.windows, START, 0.1), "no window", session.root)
    return time.monotonic() - started


def answering(args):
    """A portal that answers is asked as before: GTK reads the inhibit
    portal's properties, the program reads the light/dark preference, no
    warning is logged and the product arrives."""
    session = Session(args, "answering")
    portal, record = start_portal(session, "--color-scheme", "1")
    try:
        start_and_time(session)
        calls = []
        check(wait_for(lambda: calls.append(record.read_text()) or
                       "org.freedesktop.portal.Settings.Read" in calls[-1], 10),
              "the program did not read the colour scheme", calls[-1:])
        check("org.freedesktop.portal.Inhibit.version read" in calls[-1],
              "GTK did not ask the inhibit portal", calls[-1])
        check(not portal_warnings(session), "a warning about an answering portal",
              portal_warnings(session))
        check(session.wait_for_paths([PROBE_PATH, DEFAULT_ROUTE]),
              "the product page was not requested", session.server.paths())
    finally:
        session.close()
        stop_portal(portal)


def silent(args, session=None, product_in_time=True):
    """A portal that owns its name and never answers: the window shows well
    before GTK's 25 s wait would end, and one warning names the portal. On
    X11 the product is asked for without that wait too (the engine's
    sandboxed page processes would ask the portal for the power profile as
    they start). `session` runs it on another display. On Wayland GTK inside
    those processes also reads the portal's settings, one 25 s wait after
    another, which GTK 4.8 cannot be told not to: there `product_in_time`
    is false."""
    session = session or Session(args, "silent")
    portal, _ = start_portal(session, "--hang")
    try:
        seconds = start_and_time(session)
        check(seconds < HANG, "the window took %.1f s behind a silent portal" % seconds)
        warnings = portal_warnings(session)
        check(len(warnings) == 1 and "did not answer" in warnings[0],
              "expected one warning naming the portal", warnings)
        if product_in_time and not FLATPAK_INFO.exists():
            check(session.wait_for_paths([PROBE_PATH, DEFAULT_ROUTE], HANG),
                  "the product was not asked for behind a silent portal", session.server.paths())
    finally:
        session.close()
        stop_portal(portal)


def absent(args):
    """No portal on the bus: nothing waits and nothing is said about it."""
    session = Session(args, "absent")
    try:
        seconds = start_and_time(session)
        check(seconds < HANG, "the window took %.1f s without a portal" % seconds)
        check(not portal_warnings(session), "a warning about a missing portal",
              portal_warnings(session))
    finally:
        session.close()


GROUPS = {"answering": answering, "silent": silent, "absent": absent}

if __name__ == "__main__":
    sys.exit(run_group(GROUPS))
