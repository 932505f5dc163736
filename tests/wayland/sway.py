"""What the Wayland tests ask of the sway compositor that tests/wayland/sway-run
started: its windows and which one has the focus (swaymsg), pictures of the
screen (grim, through screencopy), keys typed on a virtual keyboard (wtype)
and the clipboard (wl-paste, through data-control). None of these needs the
focus itself, so the tests see the desktop as the compositor does."""
import json
import pathlib
import queue
import subprocess
import sys
import threading

HERE = pathlib.Path(__file__).resolve().parent
DESK = HERE / "desk.py"


def tree():
    out = subprocess.run(["swaymsg", "-r", "-t", "get_tree"], capture_output=True, text=True,
                         check=True, timeout=10).stdout
    return json.loads(out)


def views():
    """Every window on the screen as swaymsg describes it: name (the title),
    app_id, focused, and window: its content's (x, y, width, height) in the
    output's logical coordinates."""
    found = []

    def walk(node):
        if node.get("app_id") is not None or node.get("pid"):
            rect, inner = node["rect"], node["window_rect"]
            found.append({
                "name": node.get("name"), "app_id": node.get("app_id"),
                "focused": node.get("focused", False), "urgent": node.get("urgent", False),
                "window": (rect["x"] + inner["x"], rect["y"] + inner["y"],
                           inner["width"], inner["height"]),
            })
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            walk(child)

    walk(tree())
    return found


def titled(title):
    return [view for view in views() if view["name"] == title]


def focused():
    """The title of the window the compositor gives the keyboard, or None."""
    return next((view["name"] for view in views() if view["focused"]), None)


def output_scale():
    out = subprocess.run(["swaymsg", "-r", "-t", "get_outputs"], capture_output=True, text=True,
                         check=True, timeout=10).stdout
    return json.loads(out)[0]["scale"]


def screenshot(window, path):
    """The screen's pixels under a window's content (x, y, width, height), at
    the output's scale."""
    x, y, width, height = window
    subprocess.run(["grim", "-g", "%d,%d %dx%d" % (x, y, width, height), str(path)], check=True,
                   timeout=20)
    return path


def keys(*arguments):
    """Types on the virtual keyboard: wtype's arguments, e.g. ("-M", "ctrl", "1").
    Each call makes a new virtual keyboard with a keymap of its own; keys
    sent before a program has taken the new keymap in, or after the keyboard
    has gone again, are lost, so the keyboard waits a moment either side."""
    subprocess.run(["wtype", "-s", "300", *arguments, "-s", "300"], check=True, timeout=20)


def clipboard():
    done = subprocess.run(["wl-paste", "--no-newline"], capture_output=True, text=True,
                          timeout=20)
    return done.stdout if done.returncode == 0 else ""


class Desk:
    """tests/wayland/desk.py as a child: a launcher window or the notification
    daemon. It ends when closed."""

    def __init__(self, env, *arguments):
        self.process = subprocess.Popen([sys.executable, str(DESK), *arguments], env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.split())

    def line(self, timeout=20):
        """The words of the next line it prints, or None if none comes in time."""
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            return None

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
