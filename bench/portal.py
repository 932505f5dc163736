#!/usr/bin/python3
"""Launch to first window behind a desktop portal that owns its name and never
answers, for the program and for a bare GTK window with one web view (the
floor), each also without a portal. Not a test: it prints.

Usage (under an X server): portal.py --ours PROGRAM --floor FLOOR [--runs N]
"""
import argparse
import os
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile
import time

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here.parent / "tests" / "boot"))
from support import SHORT_ROOT, PrivateBus  # noqa: E402

PORTAL = here.parent / "tests" / "bus" / "portal.py"
# Past GTK's 25 s wait: a run that shows nothing by then is reported as such.
GIVE_UP = 40


def viewable_windows():
    """Ids of the viewable top-level windows larger than 300x300."""
    listing = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True,
                             text=True).stdout
    large = re.findall(r"^\s+(0x[0-9a-f]+) .*\s(\d+)x(\d+)[+-]", listing, re.M)
    return [window for window, width, height in large if int(width) > 300 and
            int(height) > 300 and "IsViewable" in subprocess.run(
                ["xwininfo", "-id", window], capture_output=True, text=True).stdout]


def first_window(command, env):
    """Seconds from launch until a window shows."""
    started = time.monotonic()
    program = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        while time.monotonic() - started < GIVE_UP:
            if viewable_windows():
                return time.monotonic() - started
            time.sleep(0.02)
        return None
    finally:
        program.terminate()
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
        while viewable_windows() and time.monotonic() - started < GIVE_UP + 10:
            time.sleep(0.1)


def one_run(command, portal, folder):
    bus = PrivateBus(folder)
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus.address)
    for variable in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                     "XDG_STATE_HOME"):
        path = pathlib.Path(tempfile.mkdtemp(dir=folder))
        env[variable] = str(path)
    stand_in = None
    try:
        if portal:
            stand_in = subprocess.Popen(["/usr/bin/python3", str(PORTAL), "--hang"], env=env,
                                        stdout=subprocess.PIPE, text=True)
            assert stand_in.stdout.readline().strip() == "ready"
        return first_window(command, env)
    finally:
        if stand_in:
            stand_in.kill()
            stand_in.wait()
            stand_in.stdout.close()
        bus.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ours", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    # The page does not matter for the first window: an address nobody
    # answers keeps every run alike.
    programs = {"ours": [args.ours], "floor": [args.floor, "http://127.0.0.1:9/"]}
    print("launch to first viewable window, seconds (median, min-max of %d runs)" % args.runs)
    with tempfile.TemporaryDirectory(dir=SHORT_ROOT) as work:
        for portal in (True, False):
            for name, command in programs.items():
                times = [one_run(command, portal, work) for _ in range(args.runs)]
                shown = [t for t in times if t is not None]
                where = "silent portal" if portal else "no portal"
                if not shown:
                    print("%-6s %-14s no window within %d s" % (name, where, GIVE_UP))
                    continue
                print("%-6s %-14s %5.2f  (%.2f-%.2f)%s" % (
                    name, where, statistics.median(shown), min(shown), max(shown),
                    "" if len(shown) == len(times) else
                    "  %d runs without a window" % (len(times) - len(shown))), flush=True)


if __name__ == "__main__":
    main()
