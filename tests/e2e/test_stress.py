#!/usr/bin/python3
"""The real ostrel-directory program at the edges of its start and under load.

Usage: test_stress.py --program FILE --origin ORIGIN --demo-server FILE --work DIR GROUP

Groups:
  command-line   --version and --help answer at once, whatever else runs
  no-display     no display: the fatal start line and a failure status
  no-bus         no session bus: the copy runs alone and says so in its log file
  long-runtime   a runtime folder too long for the engine's sockets: the reason
                 and a failure status; one at the limit still loads
  twenty-copies  20 copies started at once leave one copy with one window
  two-writers    two copies without a bus log hard into one file

Run under xvfb-run and tests/bus/private-bus, like test_e2e.py, whose session
helpers it shares.
"""
import os
import pathlib
import re
import subprocess
import sys
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "boot"))
from support import PROBE_PATH, check, run_cases, test_arguments  # noqa: E402
from test_e2e import (DEFAULT_ROUTE, LOG_LINE, START, Session, shell_windows,  # noqa: E402
                      wait_for)

VERSION_LINE = "Ostrel Directory 0.1.2\n"
BUNDLE_ID = "com.ostrel.directory"
FATAL = "Ostrel shell failed to start: "
NO_BUS = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"}
NO_SINGLE_INSTANCE = "][platform::app][WARN] running without single-instance support: "
LOG_CAP = 40000
# A product page that asks for a blocked FTP window as fast as it can: each
# request is one warning line in the log.
FLOOD = ("setInterval(() => { for (let i = 0; i < 20; i++) "
         "window.open('ftp://127.0.0.1/' + 'x'.repeat(i * 7)); }, 5);")


def run_once(session, arguments, env=None, timeout=START):
    try:
        return subprocess.run([session.args.program, *arguments], env=env or session.env,
                              cwd=session.root, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        raise AssertionError("%s was still running after %d s" % (arguments, timeout))


def bus_name_owner_pid(name):
    """The process id of the connection that owns `name` on the session bus."""
    def call(method, argument):
        out = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
             "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus." + method, argument],
            capture_output=True, text=True)
        return out.stdout.strip() if out.returncode == 0 else None
    owner = call("GetNameOwner", name)
    if owner is None:
        return None
    pid = call("GetConnectionUnixProcessID", re.search(r"'([^']+)'", owner).group(1))
    return int(re.search(r"uint32 (\d+)", pid).group(1)) if pid else None


def command_line(args):
    session = Session(args, "command-line")
    try:
        version = run_once(session, ["--version"])
        check((version.returncode, version.stdout, version.stderr) == (0, VERSION_LINE, ""),
              "--version", version)
        usage = run_once(session, ["ostrel://fleet-compass/carriers/80806", "--help"])
        check(usage.returncode == 0 and usage.stdout.startswith("Usage: ostrel-directory "),
              "--help", usage)
        check("ostrel:" in usage.stdout and "Log file: %s\n" % session.log in usage.stdout,
              "the help does not name the links or the log file", usage.stdout)
        check(not session.log.parent.exists(), "answering an option started the log facility")
        check(shell_windows() == [], "answering an option opened a window", shell_windows())

        # With a copy running, the options are still answered here and never
        # handed over.
        session.start_server()
        running = session.launch()
        session.one_window()
        version = run_once(session, ["--version"])
        check((version.returncode, version.stdout) == (0, VERSION_LINE), "--version", version)
        check(running.poll() is None, "the running copy ended")
        check(len(shell_windows()) == 1, "windows changed", shell_windows())
    finally:
        session.close()


def no_display(args):
    session = Session(args, "no-display")
    env = {k: v for k, v in session.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    completed = run_once(session, [], env)
    check(completed.returncode != 0, "ended with status 0", completed.stderr)
    check(completed.stderr.startswith(FATAL), "no start failure line", completed.stderr)
    check("display" in completed.stderr.splitlines()[0], "the reason does not say why",
          completed.stderr)
    check(shell_windows() == [], "a window opened", shell_windows())


# The engine's longest socket under the runtime folder is
# webkitgtk/a11y-proxy-XXXXXX, and a socket's path holds at most 107 bytes.
RUNTIME_LIMIT = 107 - len("/webkitgtk/a11y-proxy-XXXXXX")


def runtime_folder_of(session, length):
    """A private folder inside the session's runtime folder whose path has `length` characters."""
    folder = session.runtime / ("r" * (length - len(str(session.runtime)) - 1))
    folder.mkdir(mode=0o700)
    check(len(str(folder)) == length, "the folder is not as long as asked", folder)
    return folder


def long_runtime(args):
    session = Session(args, "long-runtime")
    runtime = runtime_folder_of(session, RUNTIME_LIMIT + 1)
    completed = run_once(session, [], dict(session.env, XDG_RUNTIME_DIR=str(runtime)))
    reason = ("the runtime folder \"%s\" is too long for the web engine's sockets "
              "(%d characters, at most %d)" % (runtime, RUNTIME_LIMIT + 1, RUNTIME_LIMIT))
    check(completed.returncode == 1, "did not end with status 1", completed.returncode,
          completed.stderr)
    check(completed.stderr.splitlines()[:1] == [FATAL + reason], "no reason on standard error",
          completed.stderr)
    check(reason in session.log.read_text(), "no reason in the log file", session.log.read_text())
    check(shell_windows() == [], "a window opened", shell_windows())

    # A folder at the limit leaves room for every socket the engine makes.
    session.env["XDG_RUNTIME_DIR"] = str(runtime_folder_of(session, RUNTIME_LIMIT))
    server = session.start_server()
    try:
        session.launch()
        session.one_window()
        check(session.wait_for_paths([PROBE_PATH, DEFAULT_ROUTE]), "did not load", server.paths())
    finally:
        session.close()


def no_bus(args):
    session = Session(args, "no-bus")
    session.env.update(NO_BUS)
    server = session.start_server()
    root = set(os.listdir("/"))
    try:
        session.launch()
        session.one_window()
        check(session.wait_for_paths([PROBE_PATH, DEFAULT_ROUTE]), "did not load", server.paths())
        # The socket's folder of this address is the machine's root: the
        # engine's sandbox must not be handed it.
        check(set(os.listdir("/")) == root, "the machine's root changed",
              sorted(set(os.listdir("/")) ^ root))
        # The warning is raised before the log file opens and must still be in it.
        check(wait_for(lambda: NO_SINGLE_INSTANCE in session.log.read_text(), 5),
              "no single-instance warning in the log file", session.log.read_text())
        lines = session.log.read_text().splitlines()
        check(all(LOG_LINE.match(line) for line in lines), "lines in the wrong format", lines)
    finally:
        session.close()


def twenty_copies(args):
    session = Session(args, "twenty-copies")
    server = session.start_server()
    copies = []
    try:
        gate = threading.Barrier(20)
        started = time.monotonic()

        def start_one(index):
            gate.wait()
            out = open(session.root / ("copy-%02d.txt" % index), "w")
            copies.append(subprocess.Popen([args.program], env=session.env, cwd=session.root,
                                           stdout=out, stderr=subprocess.STDOUT))

        threads = [threading.Thread(target=start_one, args=(i,)) for i in range(20)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        check(len(copies) == 20, "not every copy started", len(copies))
        ended = {}

        def all_but_one_ended():
            for copy in copies:
                if copy.pid not in ended and copy.poll() is not None:
                    ended[copy.pid] = (time.monotonic() - started, copy.returncode)
            return len(ended) >= 19

        check(wait_for(all_but_one_ended, 90, 0.02), "copies still running",
              [c.pid for c in copies if c.poll() is None])
        print("exit times (s): " + " ".join("%.2f" % t for t, _ in sorted(ended.values())),
              flush=True)
        statuses = [status for _, status in ended.values()]
        check(statuses == [0] * len(statuses), "a copy ended with a failure", statuses)
        running = [copy for copy in copies if copy.poll() is None]
        check(len(running) == 1, "expected exactly one running copy", len(running))
        session.program = running[0]
        check(bus_name_owner_pid(BUNDLE_ID) == running[0].pid,
              "the running copy does not own the bus name", bus_name_owner_pid(BUNDLE_ID))
        session.one_window()
        check(session.wait_for_paths([PROBE_PATH, DEFAULT_ROUTE]), "one load expected",
              server.paths())
        time.sleep(2)
        check(len(shell_windows()) == 1, "more than one window", shell_windows())
        check(server.paths() == [PROBE_PATH, DEFAULT_ROUTE], "more than one load",
              server.paths())
    finally:
        for copy in copies:
            if copy is not session.program and copy.poll() is None:
                copy.kill()
                copy.wait()
        session.close()


def two_writers(args):
    session = Session(args, "two-writers")
    session.env.update(NO_BUS)
    session.start_server("--on-load", FLOOD)
    copies = []
    largest = [0]
    restarts = [0]
    watching = threading.Event()

    def watch():
        previous = 0
        while not watching.is_set():
            try:
                size = os.stat(session.log).st_size
            except FileNotFoundError:
                continue
            largest[0] = max(largest[0], size)
            if size < previous:
                restarts[0] += 1
            previous = size

    watcher = threading.Thread(target=watch)
    try:
        watcher.start()
        for index in range(2):
            out = open(session.root / ("copy-%d.txt" % index), "w")
            copies.append(subprocess.Popen([args.program], env=session.env, cwd=session.root,
                                           stdout=out, stderr=subprocess.STDOUT))
        check(wait_for(lambda: len(shell_windows()) == 2, START, 0.3), "expected two windows",
              shell_windows())
        # Both copies flood the log: enough for the file to start over many times.
        check(wait_for(lambda: restarts[0] >= 10, 60, 0.5), "the file did not start over often",
              restarts[0])
        time.sleep(5)
    finally:
        watching.set()
        watcher.join()
        for copy in copies:
            copy.terminate()
        for copy in copies:
            copy.wait(10)
        session.close()
    for index in range(2):
        output = (session.root / ("copy-%d.txt" % index)).read_text()
        check(output.count("blocked navigation with scheme ftp") > 100,
              "copy %d did not log hard" % index)
    print("largest file seen: %d bytes, started over %d times" % (largest[0], restarts[0]),
          flush=True)
    check(largest[0] <= LOG_CAP, "the log file passed the cap", largest[0])
    text = session.log.read_text()
    check(text.endswith("\n"), "the file ends inside a line", text[-200:])
    bad = [line for line in text.splitlines() if not LOG_LINE.match(line)]
    check(not bad, "torn or foreign lines", bad[:3])


GROUPS = {
    "command-line": command_line,
    "no-display": no_display,
    "no-bus": no_bus,
    "long-runtime": long_runtime,
    "twenty-copies": twenty_copies,
    "two-writers": two_writers,
}


def main():
    args = test_arguments("--program", (["group"], {"choices": sorted(GROUPS)}))
    return run_cases([(args.group, lambda: GROUPS[args.group](args))])


if __name__ == "__main__":
    sys.exit(main())
