#!/usr/bin/python3
"""How fast a link reaches the product server when the program already runs:
from `gio open ostrel://fleet-compass/dashboard/carriers/N` (the desktop's
D-Bus call to the running copy) and from a second launch of the program with
the link, to the demo product server seeing /dashboard/carriers/N, with the
dashboard window already open. Prints medians; never fails.
"""
import argparse
import pathlib
import statistics
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "e2e"))
from test_links import Desktop  # noqa: E402
from test_e2e import wait_for  # noqa: E402


def timed(desktop, start, number):
    path = "/dashboard/carriers/%d" % number
    began = time.monotonic()
    start("ostrel://fleet-compass/dashboard/carriers/%d" % number)
    if not wait_for(lambda: path in desktop.server.paths(), 20, 0.002):
        return None
    return (time.monotonic() - began) * 1000


def main():
    parser = argparse.ArgumentParser()
    for name in ("--program", "--origin", "--demo-server", "--work", "--build", "--tms-origin"):
        parser.add_argument(name, required=True)
    parser.add_argument("--links", type=int, default=21)
    args = parser.parse_args()
    desktop = Desktop(args, "bench-links")
    try:
        desktop.gio_open("ostrel://fleet-compass/dashboard")
        wait_for(lambda: "/dashboard" in desktop.server.paths(), 60, 0.1)
        time.sleep(2)

        def second_launch(link):
            subprocess.run([str(desktop.program), link], env=desktop.session.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)

        for name, start, first in (("gio open (D-Bus Open)", desktop.gio_open, 1000),
                                   ("second launch", second_launch, 2000)):
            figures = []
            for number in range(first, first + args.links):
                figures.append(timed(desktop, start, number))
                time.sleep(0.3)
            reached = [f for f in figures if f is not None]
            print("%-22s median %.0f ms, min %.0f ms, max %.0f ms over %d links (%d lost)" % (
                name, statistics.median(reached), min(reached), max(reached), len(reached),
                len(figures) - len(reached)), flush=True)
        print("program starts: %d" % len(desktop.started()))
    finally:
        desktop.close()


if __name__ == "__main__":
    main()
