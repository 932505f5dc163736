#!/usr/bin/python3
"""What a product page gets from window.__OSTREL_NATIVE__ in the real
ostrel-directory program, and what reaches the notification service.

Usage: test_bridge.py --program FILE --origin ORIGIN --demo-server FILE --work DIR

The program must be built with ORIGIN (http://127.0.0.1:PORT) as its product
origin. In each case the demo product page calls the bridge by itself (the
server's --on-load script) and reports what it got back to the server as the
query of a request for /__bridge. The notification service is
python3-dbusmock's notification daemon on the private session bus, a bus
without any notification service, or a daemon whose Notify never answers.
Run under xvfb-run and tests/bus/private-bus.
"""
import json
import pathlib
import subprocess
import sys
import time
import urllib.parse

from gi.repository import Gio, GLib

from test_e2e import DEFAULT_ROUTE, Session, brightness, check, run_cases, test_arguments, \
    wait_for
from support import PrivateBus

NOTIFICATIONS = "org.freedesktop.Notifications"
NOTIFICATIONS_PATH = "/org/freedesktop/Notifications"
MOCK = "org.freedesktop.DBus.Mock"
REPORT_PATH = "/__bridge"
INFO = '{"shell":"ostrelshell","bridgeVersion":1,"appVersion":"0.1.2","platform":"linux"}'
SHOWN = '{"shown":true,"reason":null}'
LIMITED = '{"shown":false,"reason":"rate-limited"}'
NOT_SHOWN = "notification could not be shown: "

# Shared by every case's page: runs the case's steps once, on the first
# product page, and reports each step's outcome.
PAGE_PRELUDE = """(function () {
  "use strict";
  if (location.pathname + location.search !== %s) return;
  function report(data) {
    return fetch("%s?" + new URLSearchParams({r: JSON.stringify(data)}));
  }
  async function outcome(call) {
    try { return JSON.stringify(await call()); } catch (e) { return "rejected: " + e; }
  }
  var bridge = window.__OSTREL_NATIVE__;
  if (!bridge) { report("no bridge"); return; }
  (async function () {
%%s
  })();
})();""" % (json.dumps(DEFAULT_ROUTE), REPORT_PATH)

SIX_CALLS = PAGE_PRELUDE % """
    var results = [await outcome(function () { return bridge.info(); })];
    for (var i = 1; i <= 6; i++) {
      results.push(await outcome(function () {
        return bridge.notify({title: "  Load booked " + i + "\\t ", body: "\\nCarrier 80806 \\n",
                              icon: "ignored"});
      }));
    }
    await report(results);"""

ONE_CALL = PAGE_PRELUDE % """
    await report([await outcome(function () { return bridge.notify({title: "Load booked"}); })]);"""

# A full-window layer that grows steadily lighter: screenshots taken a moment
# apart differ only while the window keeps painting. The calls start a few
# seconds later, when the page has surely been painted, and three calls in a
# row, each bounded, give the slow screenshots of a busy machine time enough.
HUNG_CALLS = PAGE_PRELUDE % """
    var layer = document.createElement("div");
    layer.style.cssText = "position: fixed; inset: 0; z-index: 9; background: rgb(0,0,0)";
    document.body.appendChild(layer);
    var start = performance.now();
    setInterval(function () {
      var grey = Math.min(255, Math.round((performance.now() - start) / 40));
      layer.style.background = "rgb(" + [grey, grey, grey].join(",") + ")";
    }, 50);
    await new Promise(function (resolve) { setTimeout(resolve, 4000); });
    await report("calling");
    var results = [];
    for (var i = 0; i < 3; i++) {
      var started = performance.now();
      results.push(await outcome(function () { return bridge.notify({title: "Load booked"}); }));
      results.push(performance.now() - started);
    }
    await report(results);"""


def reports(server):
    """The values the page reported, oldest first."""
    found = []
    for path in server.paths():
        parts = urllib.parse.urlsplit(path)
        if parts.path == REPORT_PATH:
            found.append(json.loads(urllib.parse.parse_qs(parts.query)["r"][0]))
    return found


def session_bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(bus, interface, method, parameters=None, reply="()"):
    return bus.call_sync(NOTIFICATIONS, NOTIFICATIONS_PATH, interface, method, parameters,
                         GLib.VariantType(reply), Gio.DBusCallFlags.NONE, 5000, None).unpack()


class NotificationDaemon:
    """python3-dbusmock's notification daemon on the session bus."""

    def __init__(self, log):
        self.process = subprocess.Popen(
            ["/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon"],
            stdout=open(log, "w"), stderr=subprocess.STDOUT)
        self.bus = session_bus()
        check(wait_for(self.owned, 15), "the notification daemon did not start")

    def owned(self):
        return self.bus.call_sync(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", GLib.Variant("(s)", (NOTIFICATIONS,)), GLib.VariantType("(b)"),
            Gio.DBusCallFlags.NONE, -1, None).unpack()[0]

    def hang(self):
        """From now on Notify never answers in time (the daemon sleeps in it)."""
        call(self.bus, MOCK, "AddMethod",
             GLib.Variant("(sssss)", (NOTIFICATIONS, "Notify", "susssasa{sv}i", "u",
                                      "time.sleep(120)")))

    def notify_calls(self):
        """The argument lists of every Notify call the daemon received."""
        calls = call(self.bus, MOCK, "GetCalls", None, "(a(tsav))")[0]
        return [list(arguments) for _, method, arguments in calls if method == "Notify"]

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


def run(args, name, page, bus_address=None, during_wait=None):
    """Runs the program until the page has reported its last step; returns
    the reports and, with `during_wait`, what that saw meanwhile."""
    session = Session(args, name)
    if bus_address:
        session.env["DBUS_SESSION_BUS_ADDRESS"] = bus_address
    server = session.start_server("--on-load", page)
    seen = None
    try:
        session.launch()
        window = session.one_window()
        if during_wait:
            check(wait_for(lambda: reports(server)[:1] == ["calling"], 60, 0.05),
                  "the page never called", reports(server))
            seen = during_wait(window, session.root, lambda: len(reports(server)) > 1)
        check(wait_for(lambda: any(isinstance(r, list) for r in reports(server)), 60, 0.2),
              "the page never reported", reports(server), server.paths())
        return [r for r in reports(server) if isinstance(r, list)][0], seen
    finally:
        session.close()


def shown_and_limited(args):
    daemon = NotificationDaemon(pathlib.Path(args.work) / "daemon-shown.log")
    try:
        results, _ = run(args, "bridge-shown", SIX_CALLS)
        notified = daemon.notify_calls()
    finally:
        daemon.stop()
    check(results == [INFO] + [SHOWN] * 5 + [LIMITED], "wrong answers to the page", results)
    check(len(notified) == 5, "expected five notifications at the daemon", notified)
    for index, (app_name, _, icon, summary, body, _, hints, _) in enumerate(notified, 1):
        check((app_name, summary, body) == ("Ostrel Directory", "Load booked %d" % index,
                                            "Carrier 80806"),
              "wrong notification", index, app_name, summary, body)
        check(hints.get("desktop-entry") == "com.ostrel.directory", "no desktop-entry hint", hints)


def no_service(args):
    bus = PrivateBus(args.work)
    try:
        results, _ = run(args, "bridge-no-service", ONE_CALL, bus.address)
    finally:
        bus.stop()
    check(len(results) == 1 and results[0].startswith("rejected: " + NOT_SHOWN) and
          len(results[0]) > len("rejected: " + NOT_SHOWN), "expected the call to fail", results)


def hung_daemon(args):
    daemon = NotificationDaemon(pathlib.Path(args.work) / "daemon-hung.log")
    daemon.hang()

    def watch(window, root, answered):
        # Small uncompressed shots, judged afterwards, so that several fit
        # into the wait.
        shots = []
        while not answered():
            shots.append(root / ("painting-%d.ppm" % len(shots)))
            subprocess.run(["import", "-window", window, "-crop", "64x64+600+400", str(shots[-1])],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return [round(brightness(shot), 3) for shot in shots]

    try:
        results, levels = run(args, "bridge-hung", HUNG_CALLS, during_wait=watch)
    finally:
        daemon.process.kill()
        daemon.process.wait(10)
    # The later calls wait behind the first at the service and are bounded
    # all the same.
    check(len(results) == 6 and all(r.startswith("rejected: " + NOT_SHOWN) for r in results[::2]),
          "expected every call to fail", results)
    check(all(1500 <= ms <= 4000 for ms in results[1::2]), "a call did not fail within the bound",
          results)
    # The first shots may come before the page's first paint, all alike; from
    # then on the page only ever grows lighter, and it must have changed
    # several times (two shots may fall between the same two frames).
    painted = levels[next((i for i, level in enumerate(levels) if level != levels[0]),
                          len(levels)):]
    check(len(set(painted)) >= 3 and all(a <= b for a, b in zip(painted, painted[1:])),
          "the window did not keep painting while it waited", levels)


def main():
    args = test_arguments("--program")
    pathlib.Path(args.work).mkdir(parents=True, exist_ok=True)
    return run_cases([(case.__name__.replace("_", "-"), lambda case=case: case(args))
                      for case in (shown_and_limited, no_service, hung_daemon)])


if __name__ == "__main__":
    sys.exit(main())
