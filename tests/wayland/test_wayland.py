#!/usr/bin/python3
"""The real ostrel-directory program on a Wayland desktop: a headless sway
compositor (tests/wayland/sway-run), the demo product server, a private
session bus and private home and XDG folders.

Usage: test_wayland.py --program FILE --origin ORIGIN --demo-server FILE --work DIR GROUP

Run under tests/wayland/sway-run and tests/bus/private-bus. What the tests
look at is what the compositor reports: which window has the keyboard, the
windows' sizes, the screen's pixels, the clipboard. Keys are typed on a
virtual keyboard, so they go wherever the compositor sends them. Windows
are brought forward with activation tokens that the compositor issued to a
launcher or a notification daemon (tests/wayland/desk.py) for a key pressed
in their own window, as on a desktop; the compositor refuses any other.
"""
import pathlib
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "e2e"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "boot"))
from support import PROBE_PATH, check  # noqa: E402
from test_browser import PROMPT_TITLE, last_state, on_load  # noqa: E402
from test_e2e import (DEFAULT_ROUTE, MAGICK, START, WINDOW_TITLE, Session, brightness,  # noqa: E402
                      button_pixels, colours, run_group, wait_for)
from test_links import (CARRIER_ROUTE, DASHBOARD_TITLE, KEY_PROBE, check_diagnostics,  # noqa: E402
                        keys_seen, page_paths)
from test_bridge import ONE_CALL  # noqa: E402
from test_portal import silent  # noqa: E402

import sway  # noqa: E402

APP_ID = "com.ostrel.directory"
NOTIFICATION_TITLE = "Load booked"


class WaylandSession(Session):
    """A Session whose windows are the compositor's. As on a desktop, the
    compositor's socket is named relative to the runtime folder: the engine's
    sandbox gives its page processes the socket found there, and with an
    absolute name they would find none and draw nothing."""

    def __init__(self, args, name):
        super().__init__(args, name)
        (self.runtime / "wayland-0").symlink_to(self.env["WAYLAND_DISPLAY"])
        self.env.update(WAYLAND_DISPLAY="wayland-0")

    def windows(self):
        return [view for view in sway.views() if view["app_id"] == APP_ID]

    def main_window(self, title=WINDOW_TITLE, timeout=START):
        """Waits until the program shows the window titled `title`; returns it."""
        found = []
        wait_for(lambda: found.append(sway.titled(title)) or found[-1], timeout, 0.3)
        check(len(found[-1]) == 1, "expected one window titled " + title, sway.views())
        return found[-1][0]

    def launched(self, *server_options):
        """Starts the server and the program; returns once the first product
        page has been asked for and the window is up."""
        server = self.start_server(*server_options)
        self.launch()
        self.main_window()
        # The first product page may have moved on already (an --on-load
        # page does at once) by the time the window is found.
        check(wait_for(lambda: server.paths()[:2] == [PROBE_PATH, DEFAULT_ROUTE], START),
              "the first launch did not load", server.paths())
        return server


def focused_is(title, timeout=10):
    return wait_for(lambda: sway.focused() == title, timeout, 0.2)


def shot(session, name, window):
    return sway.screenshot(window["window"], session.root / name)


def changed_share(path, block):
    """The share of the picture's pixels that differ from the picture made
    of its `block` x `block` blocks, each one colour."""
    out = subprocess.run(
        [MAGICK, str(path), "(", "+clone", "-sample", "%g%%" % (100 / block), "-sample",
         "%d%%" % (100 * block), ")", "-compose", "difference", "-composite", "-threshold", "0",
         "-format", "%[fx:mean]", "info:"], capture_output=True, text=True, check=True).stdout
    return float(out)


def fine_detail(path):
    """How much of the picture's detail lies inside its 2x2 pixel blocks. A
    picture drawn at scale 1 and enlarged pixel by pixel (sway's filter at
    whole scales) has none: each block is one colour. One drawn at scale 2
    has its edges (text, lines, the photograph behind the boot page) inside
    them. Set against the detail of 4x4 blocks, so that a page of large
    flat areas counts as much as a busy one."""
    coarse = changed_share(path, 4)
    return changed_share(path, 2) / coarse if coarse else 0.0


# The product page reports its device pixel ratio once.
RATIO_REPORT = 'fetch("/__ratio?r=" + window.devicePixelRatio);'


def first_launch(args):
    """Launch, boot page, product page, at the output's scale: the window
    keeps its logical size and its minimum, and at scale 2 the pixels are
    drawn at scale 2."""
    scale = sway.output_scale()
    session = WaylandSession(args, "wayland-first-launch-x%d" % scale)
    # The probe's answer is held back so that the boot page can be seen; the
    # product page says how many pixels it draws per logical pixel.
    server = session.start_server("--delay", "8000", "--on-load", RATIO_REPORT)
    try:
        session.launch()
        window = session.main_window()
        check(focused_is(WINDOW_TITLE), "the new window did not get the keyboard",
              sway.focused())
        # The page is 1280x860 under a menu bar, in logical pixels whatever
        # the scale.
        _, _, width, height = window["window"]
        check(width == 1280 and 0 < height - 860 <= 40, "expected a 1280x860 page under a bar",
              window["window"])
        check(wait_for(lambda: server.paths() == [PROBE_PATH], START), "no probe", server.paths())
        boot = session.root / "boot.png"
        check(wait_for(lambda: brightness(shot(session, "boot.png", window)) < 0.3, 6.5, 0.3),
              "the boot page is not showing", brightness(boot))
        check(button_pixels(boot) < 500 * scale * scale, "a button shows while loading")
        check(wait_for(lambda: server.paths()[:2] == [PROBE_PATH, DEFAULT_ROUTE], START),
              "the product was not asked for", server.paths())
        ratio = "/__ratio?r=%d" % scale
        check(wait_for(lambda: server.paths()[2:] == [ratio], 10),
              "the product page is not drawn at the output's scale", server.paths())
        product = session.root / "product.png"
        check(wait_for(lambda: brightness(shot(session, "product.png", window)) > 0.6, 15, 0.5),
              "the product page never showed")
        check(colours(product) > 10, "the product page is blank", colours(product))
        # grim takes the pixels at the output's scale.
        size = subprocess.run([MAGICK, str(product), "-format", "%w %h", "info:"],
                              capture_output=True, text=True, check=True).stdout.split()
        check([int(v) for v in size] == [width * scale, height * scale],
              "the picture is not at the output's scale", size, scale)
        if scale == 2:
            check(fine_detail(boot) > 0.2, "the boot page was drawn at scale 1 and enlarged",
                  fine_detail(boot))
        check(sway.titled(WINDOW_TITLE)[0]["window"] == window["window"], "the window moved",
              sway.titled(WINDOW_TITLE))
        # Made smaller than it allows, it keeps a 390x640 page under its bar.
        subprocess.run(["swaymsg", '[app_id="%s"] resize set 100 100' % APP_ID], check=True,
                       capture_output=True, timeout=10)
        check(wait_for(lambda: sway.titled(WINDOW_TITLE)[0]["window"][2:] ==
                       (390, 640 + height - 860), 10), "the window shrank below its minimum",
              sway.titled(WINDOW_TITLE))
    finally:
        session.close()


def launcher_token(session, title):
    """A launcher window that takes the focus and gets a token for a key
    pressed in it: what a desktop's launcher or another program hands to
    the program it starts."""
    launcher = sway.Desk(session.env, "launcher", title)
    check(focused_is(title), "the launcher did not get the keyboard", sway.focused())
    sway.keys("-k", "Return")
    line = launcher.line()
    check(line and line[0] == "token" and len(line) == 2, "no token from the launcher", line)
    return launcher, line[1]


def raised(args):
    """A deep link from another program brings the running copy's window to
    the front and gives it the keyboard: a second launch given the token in
    XDG_ACTIVATION_TOKEN, then the desktop's Open call over the bus with the
    token in its platform data, as "activation-token" alone. Both links show
    in the window that is there already: sway gives every new window the
    keyboard, token or not. Without a token the focus stays where it is."""
    session = WaylandSession(args, "wayland-raised")
    launchers = []
    try:
        server = session.launched()
        launchers.append(sway.Desk(session.env, "launcher", "Elsewhere"))
        check(focused_is("Elsewhere"), "another window did not take the keyboard")
        status, output = session.launch_second()
        check(status == 0, "the untokened second copy ended with status %d" % status, output)
        time.sleep(2)
        check(sway.focused() == "Elsewhere", "the window took the keyboard without a token",
              sway.focused())

        launcher, token = launcher_token(session, "Launcher 1")
        launchers.append(launcher)
        env = dict(session.env, XDG_ACTIVATION_TOKEN=token)
        second = subprocess.run([args.program, "ostrel://fleet-compass/carriers/80806"], env=env,
                                cwd=session.root, capture_output=True, text=True, timeout=20)
        check(second.returncode == 0, "the second copy failed", second.stderr)
        check(focused_is(WINDOW_TITLE), "a second launch did not raise the window",
              sway.focused())
        check(wait_for(lambda: CARRIER_ROUTE in server.paths(), 10), "the link was not shown",
              server.paths())

        launcher, token = launcher_token(session, "Launcher 2")
        launchers.append(launcher)
        subprocess.run(["gdbus", "call", "--session", "--dest", APP_ID, "--object-path",
                        "/com/ostrel/directory", "--method", "org.freedesktop.Application.Open",
                        "['ostrel://fleet-compass/carriers/1234567']",
                        "{'activation-token': <'%s'>}" % token],
                       env=session.env, check=True, capture_output=True, timeout=20)
        check(focused_is(WINDOW_TITLE), "the Open call did not raise the window",
              sway.focused(), sway.views())
        route = CARRIER_ROUTE.replace("80806", "1234567")
        check(wait_for(lambda: route in server.paths(), 10), "the Open call's link was not shown",
              server.paths())
        check(len(session.windows()) == 1, "the links opened another window", session.windows())

        # A second launch with a link for the dashboard, once it is open:
        # the dashboard ends up in front, as on X11, though the main window
        # is brought forward first.
        session.launch_second(["ostrel://fleet-compass/dashboard/carriers/6"])
        check(focused_is(DASHBOARD_TITLE, START), "no dashboard window", sway.views())
        launcher, token = launcher_token(session, "Launcher 3")
        launchers.append(launcher)
        env = dict(session.env, XDG_ACTIVATION_TOKEN=token)
        second = subprocess.run([args.program, "ostrel://fleet-compass/dashboard/carriers/7"],
                                env=env, cwd=session.root, capture_output=True, text=True,
                                timeout=20)
        check(second.returncode == 0, "the second copy failed", second.stderr)
        check(wait_for(lambda: "/dashboard/carriers/7" in server.paths(), 10),
              "the dashboard link was not shown", server.paths())
        check(focused_is(DASHBOARD_TITLE), "the dashboard did not come to the front",
              sway.focused())
    finally:
        for launcher in launchers:
            launcher.close()
        session.close()


def notification_click(args):
    """A click on a notification brings the window that asked for it to
    the front: the daemon's token comes with the click."""
    session = WaylandSession(args, "wayland-notification")
    daemon = sway.Desk(session.env, "notifications")
    try:
        check(daemon.line() == ["owned"], "the notification daemon did not start")
        session.launched("--on-load", ONE_CALL)
        line = daemon.line(START)
        check(line == ["notify", "1", *NOTIFICATION_TITLE.split()], "no notification", line)
        check(focused_is(NOTIFICATION_TITLE), "the notification did not get the keyboard",
              sway.focused())
        sway.keys("-k", "Return")
        line = daemon.line()
        check(line and line[:2] == ["invoked", "1"], "the click was not sent", line)
        check(focused_is(WINDOW_TITLE), "the click did not raise the window", sway.focused())
    finally:
        daemon.close()
        session.close()


def go_menu(args):
    """The Go menu's keys typed while a text field of the product page has
    the focus: each shows its route, and the page never sees them."""
    session = WaylandSession(args, "wayland-go-menu")
    try:
        server = session.launched("--on-load", KEY_PROBE)
        check(focused_is(WINDOW_TITLE), "the window does not have the keyboard")

        def typed_into_page(count):
            return wait_for(lambda: sway.keys("a") or wait_for(
                lambda: keys_seen(server).count("a") >= count, 1.5), 20, 0)

        check(typed_into_page(1), "the page's field does not get keys", server.paths())
        sway.keys("-M", "ctrl", "j", "-m", "ctrl")
        check(wait_for(lambda: "ctrl+j" in keys_seen(server), 5), "the probe misses Control keys",
              keys_seen(server))
        sway.keys("-M", "ctrl", "1", "-m", "ctrl")
        check(focused_is(DASHBOARD_TITLE, START), "Ctrl+1 did not open the dashboard window",
              sway.views())
        check(wait_for(lambda: page_paths(server)[-1:] == ["/dashboard/carriers"], START),
              "Ctrl+1 did not open carrier relationships", server.paths())
        check(typed_into_page(2), "the dashboard window's page does not get keys")
        for key, path in (("2", "/dashboard"), ("3", "/dashboard/carriers?view=watched"),
                          ("k", DEFAULT_ROUTE)):
            before = page_paths(server).count(path)
            sway.keys("-M", "ctrl", key, "-m", "ctrl")
            check(wait_for(lambda: page_paths(server).count(path) == before + 1, 10),
                  "Ctrl+%s did not show %s" % (key, path), server.paths())
            time.sleep(0.5)
        check(set(keys_seen(server)) == {"a", "ctrl+j"}, "the page saw a menu key",
              keys_seen(server))
    finally:
        session.close()


def diagnostics(args):
    """Copy Diagnostics, chosen from the menu bar with the keyboard, puts the
    text on the Wayland clipboard, where another program reads it."""
    session = WaylandSession(args, "wayland-diagnostics")
    try:
        session.launched()
        check(wait_for(lambda: session.log.is_file() and
                       "no program opens ostrel: links" in session.log.read_text(), START, 0.2),
              "the link handler was never looked up")
        # Help > Copy Diagnostics from the keyboard, as a user would: on
        # Wayland a program may set the clipboard only in answer to the
        # user's input, so a copy asked for over the bus alone is refused.
        # F10 opens the first menu; Help is second from the end.
        sway.keys("-k", "F10")
        sway.keys("-k", "Left", "-k", "Left", "-k", "Down", "-k", "Up", "-k", "Return")
        text = []
        check(wait_for(lambda: text.append(sway.clipboard()) or text[-1], 10, 0.3),
              "nothing on the clipboard")
        check_diagnostics(text[-1], "no handler", session.log)
    finally:
        session.close()


def leave_prompt(args):
    """With the form changed, Quit asks first; Escape and Return keep the
    window and the text, and the keyboard comes back to the page; the
    prompt's "Leave Page" (Alt+L) ends the program."""
    session = WaylandSession(args, "wayland-leave-prompt")
    try:
        server = session.launched("--on-load", on_load("/demo/form"))
        check(wait_for(lambda: last_state(server).get("path") == "/demo/form", START, 0.2),
              "the form never reported")
        check(focused_is(WINDOW_TITLE), "the window does not have the keyboard")
        typed = "Prairie"
        sway.keys(typed)
        check(wait_for(lambda: last_state(server).get("notes") == typed, 10, 0.2),
              "the typing never arrived", last_state(server))
        for answer, more in (("Escape", " Line"), ("Return", " Road")):
            sway.keys("-M", "ctrl", "q", "-m", "ctrl")
            check(focused_is(PROMPT_TITLE, 15), "no prompt took the keyboard", sway.views())
            if answer == "Escape":
                shot(session, "prompt.png", sway.titled(WINDOW_TITLE)[0])
            sway.keys("-k", answer)
            check(wait_for(lambda: not sway.titled(PROMPT_TITLE), 10, 0.3),
                  "the prompt stayed after " + answer)
            check(session.program.poll() is None, "the program ended on " + answer)
            check(focused_is(WINDOW_TITLE), "the keyboard did not come back after " + answer,
                  sway.focused())
            typed += more
            sway.keys(more)
            check(wait_for(lambda: last_state(server).get("notes") == typed, 10, 0.2),
                  "the input was lost after " + answer, last_state(server))
        sway.keys("-M", "ctrl", "q", "-m", "ctrl")
        check(focused_is(PROMPT_TITLE, 15), "no prompt the last time")
        sway.keys("-M", "alt", "l", "-m", "alt")
        check(wait_for(lambda: session.program.poll() is not None, 15), "the program kept running")
        check(session.program.returncode == 0, "the program ended with status %d"
              % session.program.returncode)
    finally:
        session.close()


def silent_portal(args):
    """A desktop portal that never answers: opening a Wayland display reads
    the portal's settings, which X11 does not; the window still shows."""
    silent(args, WaylandSession(args, "wayland-silent-portal"), product_in_time=False)


GROUPS = {
    "silent-portal": silent_portal,
    "first-launch": first_launch,
    "raised": raised,
    "notification": notification_click,
    "go-menu": go_menu,
    "diagnostics": diagnostics,
    "leave-prompt": leave_prompt,
}

if __name__ == "__main__":
    sys.exit(run_group(GROUPS))
