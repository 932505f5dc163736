#!/usr/bin/python3
"""What the screen reader Orca says over the program, asserted from its debug
log. Run under Xvfb and a private session bus (run.sh starts it). The desktop's
screen reader switch is turned on first, as a desktop does before it starts
Orca; then, each a step:

  offline    the program starts with the product server down: Orca reads
             the offline screen's focused "Try again" button, and its
             previous-heading key (Shift+H) the "You're offline" heading;
  try-again  the server comes up and Return presses Try again: once the
             product page has loaded, H alone reads its first heading;
  link       Orca's next-link key (K) reads the page's first link, and
             Return follows it to a second product page, whose heading H
             reads;
  back       Alt+Left goes back to the first page, which comes back with
             the link focused that Orca reads, and H reads its heading;
  reload     Ctrl+R loads that page again, and H reads its heading;
  launch     the program starts again with the product reachable, and H
             reads the product's first heading.

A page has arrived once Orca has moved its focus into it. Before each key the test waits until Orca has worked
through what it heard. Each step's start goes to steps.txt, so that
extract.py can split Orca's log by step; a step that fails prints what Orca
said in it.
Usage: driver.py PROGRAM DEMO_SERVER OUT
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

from gi.repository import Gio, GLib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "e2e"))
from test_e2e import START, wait_for  # noqa: E402
from support import short_folder  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
PROGRAM, SERVER, OUT = (pathlib.Path(arg) for arg in sys.argv[1:4])
WORK = OUT / "folders"
LOG = OUT / "orca.log"
# How long Orca may take to say what a key or a load makes it say.
PATIENCE = 15
steps = open(OUT / "steps.txt", "w")


class Failed(Exception):
    pass


def screen_reader_switch(on):
    """The desktop's screen reader switch: the accessibility bus launcher's
    ScreenReaderEnabled. The launcher also writes it to the desktop's
    settings, whose service this bus does not offer, and a write that fails
    turns the switch back off: the launcher this starts keeps its settings
    in memory."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "UpdateActivationEnvironment",
                  GLib.Variant("(a{ss})", ({"GSETTINGS_BACKEND": "memory"},)),
                  None, Gio.DBusCallFlags.NONE, 10000, None)
    bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                  GLib.Variant("(ssv)", ("org.a11y.Status", "ScreenReaderEnabled",
                                         GLib.Variant("b", on))),
                  None, Gio.DBusCallFlags.NONE, 10000, None)


class Orca:
    """Orca's debug log from the start of the current step on."""

    def __init__(self):
        self.start = 0
        self.step = None

    def mark(self, name):
        self.step = name
        self.start = LOG.stat().st_size if LOG.exists() else 0
        stamp = datetime.datetime.now().strftime("%H:%M:%S.%f")
        steps.write("%s %s\n" % (stamp, name))
        steps.flush()
        print("%s STEP %s" % (stamp, name), flush=True)

    def lines(self):
        if not LOG.exists():
            return []
        with open(LOG, "rb") as log:
            log.seek(self.start)
            return log.read().decode(errors="replace").splitlines()

    def spoken(self):
        """What Orca has said in this step, in order."""
        found = []
        for line in self.lines():
            match = re.search(r"SPEECH OUTPUT: '(.*)'( \{|$)", line)
            if match:
                found.append(match.group(1))
        return found

    def focus_changes(self):
        """The objects Orca has moved its focus to in this step for a focus
        event of the program's, not by its own keys, as its log names them
        ("landmark", "button: 'Try again'")."""
        return re.findall(r"Changing locus of focus from .* to \[(.*)\]\. Notify: True",
                          "\n".join(self.lines()))

    def says(self, pattern, what):
        """Waits until Orca says a line that matches `pattern`."""
        if not wait_for(lambda: any(re.search(pattern, s) for s in self.spoken()),
                        PATIENCE, 0.2):
            raise Failed("%s: Orca never said %r; it said %r" % (what, pattern, self.spoken()))

    def settle(self):
        """Waits until Orca has worked through what it heard: its log has
        not grown for a second. A key Orca takes while it still works
        through a page's load can find its page keys switched off."""
        sizes = []

        def quiet():
            sizes.append(LOG.stat().st_size)
            return len(sizes) > 5 and len(set(sizes[-6:])) == 1
        wait_for(quiet, PATIENCE, 0.2)

    def page_loaded(self, what):
        """Waits until Orca has moved its focus into the page that arrived:
        off the window and the view's own panel. (Its "Finished loading"
        may come before or after, and on a busy machine not at all.)"""
        if not wait_for(lambda: any(not re.match(r"(panel|frame|DEAD)\b", f)
                                    for f in self.focus_changes()), PATIENCE, 0.2):
            raise Failed("%s: Orca's focus stayed outside the page: %r; it said %r"
                         % (what, self.focus_changes(), self.spoken()))


def folders(name):
    env = dict(os.environ, TZ="UTC")
    root = WORK / name
    for variable, folder in {"HOME": "home", "XDG_CONFIG_HOME": "config",
                             "XDG_DATA_HOME": "data", "XDG_CACHE_HOME": "cache",
                             "XDG_STATE_HOME": "state"}.items():
        path = root / folder
        path.mkdir(parents=True, exist_ok=True)
        env[variable] = str(path)
    # It holds the engine's sockets: short, wherever the work folder is.
    env["XDG_RUNTIME_DIR"] = str(short_folder("ostrel-orca-runtime-"))
    return env, root


def key(*keys):
    subprocess.run(["xdotool", "key", "--delay", "120", *keys], check=True)


def windows():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Ostrel Directory$"],
                         capture_output=True, text=True).stdout
    return out.split()


def stop(process, name):
    if process and process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            print("%s did not stop on SIGTERM; killed" % name, flush=True)
            process.kill()
            process.wait()


class Run:
    """The program, its product server and Orca, for one scenario."""

    def __init__(self):
        self.env, self.root = folders("program")
        self.program = self.server = self.orca = None
        self.launches = 0

    def start_orca(self):
        orca_env, orca_root = folders("orca")
        # Orca's speech: speech-dispatcher's dummy module into ALSA's null device.
        (orca_root / "config/speech-dispatcher").mkdir(parents=True)
        shutil.copy(HERE / "speechd.conf", orca_root / "config/speech-dispatcher/speechd.conf")
        shutil.copy(HERE / "asoundrc", orca_root / "home/.asoundrc")
        self.orca = subprocess.Popen([sys.executable, str(HERE / "orca_flushed.py"),
                                      "--debug-file=%s" % LOG, "-u", str(orca_root / "prefs")],
                                     env=orca_env, stdout=open(OUT / "orca.stdout", "w"),
                                     stderr=subprocess.STDOUT)

    def start_server(self):
        self.server = subprocess.Popen([sys.executable, str(SERVER), "47801", "--record",
                                        str(OUT / "requests.jsonl")],
                                       stdout=subprocess.PIPE,
                                       stderr=open(OUT / "server.stderr", "a"), text=True,
                                       env=self.env)
        line = self.server.stdout.readline()
        if "listening" not in line:
            raise Failed("the product server did not start: %r" % line)

    def launch(self):
        self.launches += 1
        name = "program-%d" % self.launches
        self.program = subprocess.Popen([str(PROGRAM)], env=self.env, cwd=self.root,
                                        stdout=open(OUT / (name + ".stdout"), "w"),
                                        stderr=open(OUT / (name + ".stderr"), "w"))
        if not wait_for(windows, START):
            raise Failed("no program window")
        subprocess.run(["xdotool", "windowactivate", "--sync", windows()[0]], check=True)

    def close(self):
        stop(self.program, "program")
        stop(self.server, "server")
        stop(self.orca, "orca")


def scenario(run, orca):
    orca.mark("start: Orca")
    run.start_orca()
    orca.says(r"^Screen reader on\.$", "Orca's start")

    orca.mark("offline: program launched, product server down")
    run.launch()
    orca.says(r"^Try again button\.$", "the offline screen")
    orca.settle()
    orca.mark("offline: Shift+H (previous heading)")
    key("shift+h")
    orca.says(r"^You're offline heading 1$", "the offline screen's heading")
    orca.settle()

    orca.mark("try-again: Return, product server up")
    run.start_server()
    key("Return")
    orca.page_loaded("Try again")
    orca.settle()
    orca.mark("try-again: H (next heading)")
    key("h")
    orca.says(r"^Find a carrier heading 1$", "H after Try again")
    orca.settle()

    orca.mark("link: K (next link)")
    key("k")
    orca.says(r"^Prairie Line Freight link\.$", "K on the product page")
    orca.settle()
    orca.mark("link: Return")
    key("Return")
    orca.page_loaded("the link")
    orca.settle()
    orca.mark("link: H (next heading)")
    key("h")
    orca.says(r"^Prairie Line Freight heading 1$", "H after the link")
    orca.settle()

    orca.mark("back: Alt+Left")
    key("alt+Left")
    # The page comes back from the engine's page cache with its link
    # focused, and loads nothing.
    orca.says(r"^Prairie Line Freight link\.$", "Back")
    orca.settle()
    orca.mark("back: H (next heading)")
    key("h")
    orca.says(r"^Find a carrier heading 1$", "H after Back")
    orca.settle()

    orca.mark("reload: Ctrl+R")
    key("ctrl+r")
    orca.page_loaded("Reload")
    orca.settle()
    orca.mark("reload: H (next heading)")
    key("h")
    orca.says(r"^Find a carrier heading 1$", "H after Reload")
    orca.settle()

    orca.mark("launch: the program again, product reachable")
    stop(run.program, "program")
    run.launch()
    orca.page_loaded("the launch")
    orca.settle()
    orca.mark("launch: H (next heading)")
    key("h")
    orca.says(r"^Find a carrier heading 1$", "H after the launch")
    orca.mark("end")


def main():
    screen_reader_switch(True)
    # Folders of its own: openbox keeps a log in the cache folder.
    manager_env, _ = folders("window-manager")
    manager = subprocess.Popen(["openbox", "--sm-disable"], env=manager_env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run = Run()
    orca = Orca()
    started = time.monotonic()
    try:
        scenario(run, orca)
        print("orca: every step passed in %.0f s, 0 failed" % (time.monotonic() - started),
              flush=True)
        return 0
    except (Failed, subprocess.SubprocessError) as failure:
        print("FAIL %s: %s" % (orca.step, failure), flush=True)
        print("    screenshot: %s" % (OUT / "failure.png"), flush=True)
        subprocess.run(["import", "-window", "root", str(OUT / "failure.png")])
        return 1
    finally:
        run.close()
        manager.terminate()
        manager.wait()


if __name__ == "__main__":
    sys.exit(main())
