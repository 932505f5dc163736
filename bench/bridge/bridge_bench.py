#!/usr/bin/python3
"""Bridge round trips in the real program, seen from a product page.

Usage (needs an X server and a session bus, for example):
  xvfb-run -a tests/bus/private-bus /usr/bin/python3 bench/bridge/bridge_bench.py \\
      --program build/test/shell/ostrel-directory --origin http://127.0.0.1:47821 \\
      --demo-server demo/server.py --work /tmp/bridge-bench

The paths must be absolute. The program must be built with ORIGIN as its
product origin. The demo page calls __OSTREL_NATIVE__.info() 1000 times in a
row (timed in groups of ten) and then notify() five times (the limit), each
answered by python3-dbusmock's notification daemon, and reports the round
trips. Prints the median and the 95th percentile; never fails on a figure.
bench/bridge/notify_bench gives the shell's own part of a notify call.
"""
import pathlib
import statistics
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from test_bridge import NotificationDaemon, PAGE_PRELUDE, run, test_arguments  # noqa: E402

TIMED_CALLS = PAGE_PRELUDE % """
    // The page's clock ticks in whole milliseconds: info() is timed in
    // groups of ten calls, each group giving one figure per call.
    var info = [];
    for (var i = 0; i < 100; i++) {
      var started = performance.now();
      for (var k = 0; k < 10; k++) await bridge.info();
      info.push((performance.now() - started) / 10);
    }
    var notify = [];
    for (var j = 0; j < 5; j++) {
      var begun = performance.now();
      await bridge.notify({title: "Load booked " + j, body: "Carrier 80806"});
      notify.push(performance.now() - begun);
    }
    await report([info, notify]);"""


def describe(name, values):
    ordered = sorted(values)
    p95 = ordered[min(len(ordered) - 1, int(len(ordered) * 0.95))]
    print("%-48s median %7.3f ms   p95 %7.3f ms   (%d figures)"
          % (name, statistics.median(ordered), p95, len(ordered)))


def main():
    args = test_arguments("--program")
    pathlib.Path(args.work).mkdir(parents=True, exist_ok=True)
    daemon = NotificationDaemon(pathlib.Path(args.work) / "daemon.log")
    try:
        (info, notify), _ = run(args, "bench", TIMED_CALLS)
    finally:
        daemon.stop()
    describe("native_info round trip from the page", info)  # 100 groups of 10
    describe("admitted native_notify, page to daemon's answer", notify)
    return 0


if __name__ == "__main__":
    sys.exit(main())
