"""Pieces of the boot page and end-to-end tests that need no GTK: the demo
product server as a child process, and a small case runner."""
import argparse
import atexit
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from xml.sax.saxutils import escape

PROBE_PATH = "/directory/manifest.webmanifest"
# The tests' session bus configuration and the services every test bus has.
BUS_FOLDER = pathlib.Path(__file__).resolve().parent.parent / "bus"
# Where folders that hold sockets go. A Unix socket's path holds at most 107
# bytes, and the work folders sit as deep as the clone does; /tmp itself,
# not $TMPDIR, which may be as deep.
SHORT_ROOT = "/tmp"


def short_folder(prefix):
    """A new folder of this user's alone (mode 700) directly under /tmp, for
    runtime folders and anything else that holds sockets; removed when the
    test program ends."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix=prefix, dir=SHORT_ROOT))
    atexit.register(shutil.rmtree, folder, ignore_errors=True)
    return folder


class ProductServer:
    """The demo product server on the product origin's port, with a request record."""

    # The port may still be held for a moment by a server of an earlier case
    # or of another test program on the same machine.
    BIND_PATIENCE = 30

    def __init__(self, demo_server, port, record, *options):
        self.record = pathlib.Path(record)
        self.record.write_text("")
        deadline = time.monotonic() + self.BIND_PATIENCE
        errors = self.record.with_suffix(".stderr")
        while True:
            with open(errors, "w") as stderr:
                self.process = subprocess.Popen(
                    [sys.executable, str(demo_server), str(port), "--record", str(record),
                     *options], stdout=subprocess.PIPE, stderr=stderr, text=True)
            if self.process.stdout.readline().startswith("listening on"):
                return
            self.process.wait(5)
            error = errors.read_text()
            if "Address already in use" not in error or time.monotonic() > deadline:
                raise RuntimeError("the demo product server did not start on port %s: %s"
                                   % (port, error.strip().splitlines()[-1:]))
            time.sleep(0.5)

    def requests(self):
        """Every request recorded so far, apart from favicon lookups."""
        entries = [json.loads(line) for line in self.record.read_text().splitlines() if line]
        return [e for e in entries if e["path"] != "/favicon.ico"]

    def paths(self):
        return [e["path"] for e in self.requests()]

    def clear(self):
        self.record.write_text("")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(10)


class PrivateBus:
    """A session bus of its own, from the tests' bus configuration
    (tests/bus/session.conf, as tests/bus/private-bus uses it): it can start
    the accessibility bus and the services in the folder `services`, none of
    the machine's; the programs it starts get `env`. `quiet` drops what the
    bus and the services it starts write to standard error (a benchmark's
    table would drown in it). The bus's socket, and the runtime folder it
    gives what it starts when `env` has none, live under /tmp (short_folder)."""

    def __init__(self, folder, services=None, env=None, quiet=False):
        config = pathlib.Path(tempfile.mkdtemp(dir=folder)) / "bus.conf"
        folders = [BUS_FOLDER / "services"] + ([services] if services else [])
        servicedirs = "".join("<servicedir>%s</servicedir>" % escape(str(f)) for f in folders)
        template = (BUS_FOLDER / "session.conf").read_text()
        config.write_text(template.replace("@SERVICEDIRS@", servicedirs))
        # What the bus starts (the accessibility bus and its settings cache
        # among them) keeps its sockets in the runtime folder, and GLib puts
        # them in the user's ~/.cache when there is none.
        env = dict(os.environ if env is None else env)
        if not env.get("XDG_RUNTIME_DIR"):
            env["XDG_RUNTIME_DIR"] = str(short_folder("ostrel-bus-runtime-"))
        self.process = subprocess.Popen(
            ["dbus-daemon", "--config-file=%s" % config, "--nofork", "--print-address=1"],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL if quiet else None,
            text=True)
        self.address = self.process.stdout.readline().strip()
        check(self.address.startswith("unix:"), "the private bus did not start", self.address)

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
        self.process.stdout.close()


def run_cases(cases):
    """Runs (name, function) pairs, prints one line per case and a summary."""
    passed = failed = 0
    for name, case in cases:
        started = time.monotonic()
        try:
            case()
        except AssertionError as error:
            failed += 1
            print("FAIL %s: %s" % (name, error), flush=True)
            print_notes(error)
        except Exception as error:  # noqa: BLE001 - one broken case must not hide the others
            failed += 1
            print("FAIL %s: %s: %s" % (name, type(error).__name__, error), flush=True)
            print_notes(error)
        else:
            passed += 1
            print("ok   %s (%.1f s)" % (name, time.monotonic() - started), flush=True)
    print("%d passed, %d failed" % (passed, failed), flush=True)
    return 1 if failed else 0


def print_notes(error):
    """What the parts of a failing case added to its error (a program's
    account of itself), indented under its FAIL line."""
    for note in getattr(error, "__notes__", []):
        print("\n".join("    " + line for line in note.splitlines()), flush=True)


def check(condition, message, *details):
    if not condition:
        raise AssertionError(message + ("" if not details else ": " + repr(details)))


def environment_ready():
    """Real windows need a display; the tests run under xvfb-run."""
    return bool(os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"))


def test_arguments(subject, *extra):
    """Arguments shared by the boot page and end-to-end test programs: what is
    under test (`--bootstrap` folder or `--program`), the product origin, the
    demo product server and a work folder. Each (args, kwargs) pair in `extra`
    adds one more. Exits with status 2 when there is no display."""
    parser = argparse.ArgumentParser()
    for name in (subject, "--origin", "--demo-server", "--work"):
        parser.add_argument(name, required=True)
    for args, kwargs in extra:
        parser.add_argument(*args, **kwargs)
    arguments = parser.parse_args()
    if not environment_ready():
        print("no display: run under xvfb-run", file=sys.stderr)
        sys.exit(2)
    return arguments
