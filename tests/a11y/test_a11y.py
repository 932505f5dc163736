#!/usr/bin/python3
"""The real ostrel-directory program as a keyboard user and a screen reader
meet it: what the accessibility bus says about the window, its menus, the
find bar and the leave-page prompt; the boot page, the menus and the page's
text field by keyboard alone; the pages themselves as a screen reader reaches
them; a window on a screen smaller than its size.

Usage: test_a11y.py --program FILE --origin ORIGIN --demo-server FILE --work DIR GROUP

Each group runs the program once under a window manager (openbox) with keys
and mouse buttons sent through XTest by xdotool. The accessibility bus is the
one the private session bus starts for GTK (tests/bus/services); this script
reads it through Atspi. Run under xvfb-run and tests/bus/private-bus.
"""
import ctypes
import pathlib
import re
import subprocess
import sys
import time
import urllib.parse

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "e2e"))
from test_browser import (PROMPT_TITLE, Desktop, key, last_state, on_load,  # noqa: E402
                          prompts, states, xdotool)
from test_e2e import (DEFAULT_ROUTE, START, WINDOW_TITLE, button_pixels, check,  # noqa: E402
                      managed_windows, run_group, wait_for)
from support import PROBE_PATH  # noqa: E402

import gi  # noqa: E402

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

MENUS = ["File", "Edit", "View", "Window", "Help", "Go"]
GO_ITEMS = ["Carrier relationships", "Dashboard", "Find a carrier\u2026", "Watched carriers"]
GO_SHORTCUTS = ["Ctrl+1", "Ctrl+2", "Ctrl+K", "Ctrl+3"]

# Two buttons with access keys: G, which the Go menu's access key also
# uses, and S, which no menu uses. Each reports when it is pressed; the
# page also reports which element has its focus.
ACCESS_KEYS = """
  ["g", "s"].forEach(function (letter) {
    var button = document.createElement("button");
    button.accessKey = letter;
    button.textContent = "Access key " + letter;
    button.addEventListener("click", function () {
      var pressed = {}; pressed["pressed_" + letter] = "yes"; report(pressed);
    });
    document.body.appendChild(button);
  });
  setInterval(function () {
    var active = document.activeElement;
    report({active: active ? active.id || active.tagName : ""});
  }, 300);
"""


# Role names that newer AT-SPI releases (Debian 13's) spell otherwise, in
# the spelling of the older ones that this script uses.
ROLE_NAMES = {"button": "push button"}


def nodes(root=None, depth=0):
    """Every accessible object under `root` (the desktop by default), with
    its role name, its name and whether it is visible. (GTK 4.8 sets no
    showing state; a closed menu's items leave the bus.)"""
    root = root or Atspi.get_desktop(0)
    found = []
    try:
        count = root.get_child_count()
    except Exception:  # noqa: BLE001 - an object that went away has no children
        return found
    for index in range(count):
        try:
            child = root.get_child_at_index(index)
            if child is None:
                continue
            visible = child.get_state_set().contains(Atspi.StateType.VISIBLE)
            role = child.get_role_name()
            found.append((child, ROLE_NAMES.get(role, role), child.get_name(), visible))
        except Exception:  # noqa: BLE001
            continue
        if depth < 40:
            found.extend(nodes(child, depth + 1))
    return found


def named(role, name):
    """The visible accessible objects of `role` named `name`."""
    return [n[0] for n in nodes() if n[1] == role and n[2] == name and n[3]]


def focused():
    """(role, name) of the objects that have the keyboard focus."""
    return [(n[1], n[2]) for n in nodes()
            if n[0].get_state_set().contains(Atspi.StateType.FOCUSED)]


def showing_menu_items():
    return [n[2] for n in nodes() if n[1] == "menu item" and n[3] and n[2] not in MENUS]


def labels_under(accessible):
    return [n[2] for n in nodes(accessible) if n[1] == "label"]


def shortcut_of(item):
    """The shortcut a screen reader reads with a menu item: the text of a
    label beside its name, or where GTK puts no label on the bus (4.18), the
    first of the item's key shortcuts (the access key follows)."""
    beside = [t for t in labels_under(item) if t != item.get_name()]
    return beside or (item.get_attributes() or {}).get("keyshortcuts", "").split()[:1]


def click_on(accessible, window):
    """Clicks the middle of an accessible object of `window`. GTK 4.8 gives
    positions in the coordinates of the object's own surface, whatever
    coordinates are asked for."""
    box = accessible.get_extents(Atspi.CoordType.WINDOW)
    xdotool("mousemove", "--window", str(window), str(box.x + box.width // 2),
            str(box.y + box.height // 2), "click", "1")


def top_windows():
    """The viewable windows right under the screen's root."""
    listing = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True,
                             text=True).stdout
    viewable = set()
    for window in re.findall(r"^\s+(0x[0-9a-f]+) ", listing, re.M):
        info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
        if "Map State: IsViewable" in info:
            viewable.add(window)
    return viewable


def click_menu_item(item, popup):
    """Clicks a menu item in the open menu's own window `popup`. The items'
    positions are given within the menu's list, which the menu's window
    surrounds with equal margins."""
    height = int(re.search(r"Height:\s+(\d+)", subprocess.run(
        ["xwininfo", "-id", popup], capture_output=True, text=True).stdout).group(1))
    items = [n[0] for n in nodes(item.get_parent()) if n[1] == "menu item"]
    boxes = [i.get_extents(Atspi.CoordType.PARENT) for i in [item] + items]
    margin = (height - max(b.y + b.height for b in boxes)) // 2
    box = boxes[0]
    xdotool("mousemove", "--window", popup, str(margin + box.x + box.width // 2),
            str(margin + box.y + box.height // 2), "click", "1")


def tree(args):
    """The window, its menus and Go items, the find bar and the leave-page
    prompt have the names a screen reader reads."""
    desktop = Desktop(args, "tree", "--on-load", on_load("/demo/form"))
    try:
        desktop.start("/demo/form")
        Atspi.init()
        check(named("frame", WINDOW_TITLE), "no window named " + WINDOW_TITLE,
              [n[1:] for n in nodes()][:10])
        bar = [n[0] for n in nodes() if n[1] == "menu bar"]
        check(len(bar) == 1, "expected one menu bar", bar)
        menus = [n[2] for n in nodes(bar[0]) if n[1] == "menu item" and n[3]]
        check(menus == MENUS, "the menu bar's menus are not named", menus)

        # The items of a menu are on the bus while it is open, each with a
        # name, whether it has a shortcut or not; a Go item carries its
        # shortcut too.
        for menu in MENUS:
            key("alt+" + menu[0].lower())
            check(wait_for(lambda: showing_menu_items(), 10, 0.3), "no items in " + menu)
            check("" not in showing_menu_items(), "items of %s are not named" % menu,
                  showing_menu_items())
            if menu == "Go":
                check(showing_menu_items() == GO_ITEMS, "the Go items are not named",
                      showing_menu_items())
                shortcuts = [shortcut_of(named("menu item", item)[0]) for item in GO_ITEMS]
                check(shortcuts == [[s] for s in GO_SHORTCUTS], "the shortcuts are not readable",
                      shortcuts)
            key("Escape")
            check(wait_for(lambda: not showing_menu_items(), 10, 0.3), menu + " stayed open")

        # The find bar and its parts are named; its entry takes the keys.
        key("ctrl+f")
        check(wait_for(lambda: named("form", "Find in page"), 10, 0.3), "no find bar named")
        check(wait_for(lambda: ("entry", "Text to find") in focused(), 10, 0.3),
              "the find entry is not named or has no focus", focused())
        for button in ("Find Previous", "Find Next"):
            check(named("push button", button), "no button named " + button)
        key("Escape")

        # The leave-page prompt is named by its question.
        xdotool("type", "--delay", "60", "Prairie")
        desktop.wait_state(lambda s: s.get("notes") == "Prairie", "the typing never arrived")
        key("ctrl+q")
        desktop.wait_for_prompt()
        check(wait_for(lambda: [n for n in nodes() if n[2] == PROMPT_TITLE and n[3]
                                and n[1] in ("alert", "dialog", "frame")], 10, 0.3),
              "the prompt is not named", [n[1:] for n in nodes() if n[1] in (
                  "alert", "dialog", "frame")])
        buttons = [n[2] for n in nodes() if n[1] == "push button" and "Page" in n[2]]
        check(sorted(buttons) == ["Leave Page", "Stay on Page"],
              "the prompt's buttons are not named", buttons)
        key("Escape")
        check(wait_for(lambda: not prompts(), 10, 0.3), "the prompt stayed")
    finally:
        desktop.close()


# The controls of the shell's own widgets as a screen reader reads them,
# (role, name), with the find bar open and a search run ("notes" is found
# once in the demo form's text).
OWN_CONTROLS = [
    ("menu bar", "Application menu"),
    ("form", "Find in page"),
    ("entry", "Text to find"),
    ("label", "1 match"),
    ("push button", "Find Previous"),
    ("push button", "Find Next"),
    ("push button", "Close Find Bar"),
]


def read_by_type():
    """(role, name) of the visible controls that GTK names by their widget
    type, as it does a widget given no name. Containers (fillers, panels)
    are left out: a screen reader reads what they hold, not them."""
    return [n[1:3] for n in nodes() if n[3] and n[1] not in ("filler", "panel")
            and re.fullmatch(r"Gtk[A-Za-z]+", n[2] or "")]


def named_after_a_class(root):
    """(role, name) of the objects under `root` that carry a toolkit's class
    name as their name, as GTK 4.8 names an object given no name."""
    return [n[1:3] for n in nodes(root)
            if re.fullmatch(r"(Gtk|Gdk|WebKit|Adw)[A-Z][A-Za-z]*", n[2] or "")]


# What carries a page's title for a screen reader: on GTK 4.8 the view (an
# empty placeholder), from 4.14 on the page's document under it.
PAGE_ROLES = ["filler", "panel", "document web"]

# The form page names itself after what is typed into it.
TITLE_FOLLOWS_NOTES = """
  document.getElementById("notes").addEventListener("input", function (event) {
    document.title = event.target.value;
  });
"""


def names(args):
    """Every control of the shell's own widgets that a screen reader meets
    has a name of its own: the leave-page prompt, then the window with its
    find bar open, before and after a search. No object under the window is
    named after its class; the page's title names the page for a screen
    reader, as the title changes."""
    desktop = Desktop(args, "names", "--on-load", on_load("/demo/form", TITLE_FOLLOWS_NOTES))
    try:
        desktop.start("/demo/form")
        Atspi.init()
        window = named("frame", WINDOW_TITLE)
        check(window, "no window named " + WINDOW_TITLE)
        check(not named_after_a_class(window[0]), "objects named after their class",
              named_after_a_class(window[0]))
        check(under(window[0], PAGE_ROLES, "Edit load - Ostrel Directory"),
              "the page's view is not named after the page's title",
              [n[1:3] for n in nodes(window[0])])
        xdotool("type", "--delay", "60", "Prairie")
        desktop.wait_state(lambda s: s.get("notes") == "Prairie", "the typing never arrived")
        check(wait_for(lambda: under(window[0], PAGE_ROLES, "Prairie"),
                       10, 0.3), "the view's name did not follow the page's title",
              [n[1:3] for n in nodes(window[0])])
        key("ctrl+q")
        desktop.wait_for_prompt()
        check(wait_for(lambda: named("push button", "Stay on Page"), 10, 0.3),
              "the prompt is not on the bus")
        check(not read_by_type(), "prompt controls read by their widget type", read_by_type())
        key("Escape")
        check(wait_for(lambda: not prompts(), 10, 0.3), "the prompt stayed")

        key("ctrl+f")
        check(wait_for(lambda: ("entry", "Text to find") in focused(), 10, 0.3),
              "the find entry has no focus", focused())
        check(not read_by_type(), "controls read by their widget type", read_by_type())
        xdotool("type", "--delay", "60", "notes")
        shown = []
        check(wait_for(lambda: shown.append([n[1:3] for n in nodes() if n[3]]) or
                       all(c in shown[-1] for c in OWN_CONTROLS), 10, 0.3),
              "controls without their names",
              [c for c in OWN_CONTROLS if c not in shown[-1]])
        check(not read_by_type(), "controls read by their widget type", read_by_type())
    finally:
        desktop.close()


def keyboard(args):
    """Keyboard alone: the offline screen's Try again, then the menus by
    their access keys, F10 and Escape over a focused text field, Tab out of
    the page and back, access keys of the page against the menus'; and the
    mouse on a Go item."""
    desktop = Desktop(args, "keyboard", "--on-load", on_load("/demo/form", ACCESS_KEYS))
    server = desktop.server
    server.stop()
    try:
        # The product server is down: the window shows the offline screen.
        desktop.session.launch()
        found = []
        wait_for(lambda: found.append(managed_windows()) or found[-1], START, 0.3)
        check(len(found[-1]) == 1, "expected one program window", found[-1])
        desktop.window = found[-1][0]

        def offline_shown():
            return button_pixels(desktop.shot("offline.png")) > 3000

        check(wait_for(offline_shown, START, 0.5), "the offline screen never showed")
        xdotool("windowactivate", "--sync", str(desktop.window))
        time.sleep(1)
        # Tab leaves the page and comes back to Try again, its one button.
        key("Tab", "Tab")
        desktop.server = server = desktop.session.start_server(
            "--on-load", on_load("/demo/form", ACCESS_KEYS))
        key("Return")
        desktop.wait_state(lambda s: s.get("path") == "/demo/form",
                           "Enter on Try again did not load the product", START)
        paths = [urllib.parse.urlsplit(p).path for p in server.paths()]
        check(paths[:2] == [PROBE_PATH, urllib.parse.urlsplit(DEFAULT_ROUTE).path],
              "expected the probe, then the product page", paths[:3])

        # F10 opens the menu bar; Escape gives the keys back to the text
        # field, which kept the page's focus.
        desktop.wait_state(lambda s: s.get("active") == "notes", "the text field has no focus")
        Atspi.init()
        xdotool("type", "--delay", "60", "ab")
        key("F10")
        check(wait_for(lambda: showing_menu_items(), 10, 0.3), "F10 opened no menu")
        key("Escape")
        check(wait_for(lambda: not showing_menu_items(), 10, 0.3), "Escape left the menu open")
        xdotool("type", "--delay", "60", "cd")
        desktop.wait_state(lambda s: s.get("notes") == "abcd",
                           "the text field lost the keys after F10 and Escape")

        # Tab past the page's last element and back in: the focus goes
        # round to the page's first element instead of getting lost.
        key("Tab", "Tab", "Tab", "Tab")
        desktop.wait_state(lambda s: s.get("active") == "nav-directory",
                           "Tab out of the page did not come round to its first link")

        # Alt+G is the Go menu's, not the page's access key G; Alt+S, which
        # no menu uses, is the page's.
        key("alt+g")
        check(wait_for(lambda: showing_menu_items() == GO_ITEMS, 10, 0.3),
              "Alt+G did not open the Go menu", showing_menu_items())
        key("Escape")
        key("alt+s")
        desktop.wait_state(lambda s: s.get("pressed_s") == "yes", "Alt+S did not reach the page")
        check("pressed_g" not in last_state(server), "Alt+G pressed the page's button")

        # Alt+G, then D: the Dashboard item opens its route in its window.
        before = len(server.paths())
        key("alt+g", "d")
        check(wait_for(lambda: "/dashboard" in server.paths()[before:], START, 0.3),
              "Alt+G, D did not open the dashboard", server.paths()[before:])

        # The mouse: a click on Go shows its menu (a window of its own, so
        # a screenshot of the program's window alone never shows it), a
        # click on an item opens its route.
        xdotool("windowactivate", "--sync", str(desktop.window))
        time.sleep(1)
        main = named("frame", WINDOW_TITLE)[0]
        go = [n[0] for n in nodes(main) if n[1] == "menu item" and n[2] == "Go"]
        check(go, "no Go menu on the bus")
        windows = top_windows()
        click_on(go[0], desktop.window)
        check(wait_for(lambda: showing_menu_items() == GO_ITEMS, 10, 0.3),
              "a click on Go showed no menu", showing_menu_items())
        popups = top_windows() - windows
        check(len(popups) == 1, "the Go menu has no window of its own", popups)
        before = len(server.paths())
        click_menu_item(named("menu item", "Watched carriers")[0], popups.pop())
        check(wait_for(lambda: "/dashboard/carriers?view=watched" in server.paths()[before:],
                       START, 0.3), "the click did not open the route", server.paths()[before:])
    finally:
        desktop.close()


def pages_reach_readers():
    """GTK gives a web view's page to the accessibility bus from 4.14 on;
    before, the view is one empty object."""
    return gtk_version() >= (4, 14)


def gtk_version():
    """The GTK 4 the program runs with, asked of the library itself: GTK
    for Python would open the display, and the OpenGL driver it loads keeps
    a shader cache in the home folder of whoever runs the tests."""
    gtk = ctypes.CDLL("libgtk-4.so.1")
    return gtk.gtk_get_major_version(), gtk.gtk_get_minor_version()


class Heard:
    """The accessibility events of some types that a screen reader would
    hear, as (type, source, the object the event is about)."""

    def __init__(self, *types):
        self.events = []
        self.listener = Atspi.EventListener.new(self._heard)
        for kind in types:
            self.listener.register(kind)

    def _heard(self, event):
        subject = event.any_data if isinstance(event.any_data, Atspi.Accessible) else None
        self.events.append((event.type, event.source, subject))

    def described(self):
        """The events as text, for a failure's message."""
        def text(accessible):
            try:
                return accessible and (accessible.get_role_name(), accessible.get_name())
            except Exception:  # noqa: BLE001 - gone since
                return "gone"
        return [(kind, text(source), text(subject)) for kind, source, subject in self.events]

    def wait_for(self, predicate, timeout):
        """wait_for, with the events delivered meanwhile."""
        context = GLib.MainContext.default()

        def delivered():
            while context.pending():
                context.iteration(False)
            return predicate()
        return wait_for(delivered, timeout, 0.1)


def under(root, roles, name):
    """The visible objects under `root` named `name` whose role is one of `roles`."""
    return [n[0] for n in nodes(root) if n[1] in roles and n[2] == name and n[3]]


def ancestors(accessible):
    """`accessible`'s parents up to the desktop, nearest first."""
    found = []
    parent = accessible.get_parent()
    while parent is not None and len(found) < 60:
        found.append(parent)
        parent = parent.get_parent()
    return found


def announces(event, text):
    """Whether `event` adds an object that shows `text` to a live region,
    which a screen reader reads out."""
    kind, source, added = event
    if kind != "object:children-changed:add" or added is None:
        return False
    try:
        in_live_region = any((a.get_attributes() or {}).get("live") in ("polite", "assertive")
                             for a in [source] + ancestors(source))
        return in_live_region and text in [added.get_name()] + [n[2] for n in nodes(added)]
    except Exception:  # noqa: BLE001 - an object that went away announces nothing
        return False


def screen_reader(args):
    """What a screen reader reaches, walking from the desktop's root: the
    offline screen's heading and button, announced when the screen shows;
    after Try again the product page's heading and links, and the keyboard
    focus on the view that holds the product page, not on the boot page's
    view it replaced or elsewhere in the window; with the desktop's screen
    reader switched on, the object with the focus is inside the product's
    document, which is where a screen reader reads from."""
    if not pages_reach_readers():
        print("skipped: GTK %d.%d gives no page content to screen readers"
              % gtk_version(), flush=True)
        return
    screen_reader_switch(True)
    desktop = Desktop(args, "screen-reader", "--on-load", on_load())
    server = desktop.server
    server.stop()
    Atspi.init()
    heard = Heard("object:children-changed:add")
    try:
        desktop.session.launch()
        check(heard.wait_for(lambda: named("frame", WINDOW_TITLE), START), "no window named")
        window = named("frame", WINDOW_TITLE)[0]
        check(heard.wait_for(lambda: under(window, ["heading"], "You're offline"), START),
              "the offline heading is not under the window", [n[1:] for n in nodes(window)])
        retry = under(window, ["push button"], "Try again")
        check(len(retry) == 1, "no Try again button under the window", retry)

        # Try again with the server still down: the boot page shows its
        # loading state, then the offline screen again, in the page's live
        # region, which a screen reader reads out as it changes.
        heard.events.clear()
        retry[0].get_action_iface().do_action(0)
        check(heard.wait_for(lambda: any(announces(e, "You're offline") for e in heard.events),
                             10), "the offline screen was not announced",
              heard.described())
        # The screen shown anew is read from its button, which has the focus.
        def focused_retry():
            return [b for b in under(window, ["push button"], "Try again")
                    if b.get_state_set().contains(Atspi.StateType.FOCUSED)]
        check(heard.wait_for(focused_retry, 10), "Try again did not get the focus back")
        retry = focused_retry()

        desktop.server = server = desktop.session.start_server("--on-load", on_load())
        retry[0].get_action_iface().do_action(0)
        desktop.wait_state(lambda s: s.get("path") == "/dashboard/carriers",
                           "Try again did not load the product", START)
        check(heard.wait_for(lambda: under(window, ["heading"], "Find a carrier"), 10),
              "the product heading is not under the window", [n[1:] for n in nodes(window)])
        check(under(window, ["link"], "Dashboard"), "the product's links are not under the window")

        def product_view():
            """The objects with the focus that hold the product page."""
            Atspi.get_desktop(0).clear_cache()
            return [n[0] for n in nodes(window) if n[0].get_state_set().contains(
                Atspi.StateType.FOCUSED) and under(n[0], ["heading"], "Find a carrier")]
        check(heard.wait_for(product_view, 10), "the product page's view has no focus",
              [n[1:3] for n in nodes(window) if n[0].get_state_set().contains(
                  Atspi.StateType.FOCUSED)])

        def in_product_document():
            """The objects with the focus inside the product's document."""
            Atspi.get_desktop(0).clear_cache()
            found = []
            for accessible, _, _, _ in nodes(window):
                if not accessible.get_state_set().contains(Atspi.StateType.FOCUSED):
                    continue
                documents = [a for a in [accessible] + ancestors(accessible)
                             if a.get_role_name() == "document web"]
                if documents and under(documents[0], ["heading"], "Find a carrier"):
                    found.append(accessible)
            return found
        check(heard.wait_for(in_product_document, 10),
              "the focus is not inside the product's document",
              [(n[1:3], [a.get_role_name() for a in ancestors(n[0])][:6]) for n in nodes(window)
               if n[0].get_state_set().contains(Atspi.StateType.FOCUSED)])
    finally:
        desktop.close()
        screen_reader_switch(False)


def screen_reader_switch(on):
    """Turns the desktop's screen reader switch on or off, as its settings
    do: the accessibility bus launcher's ScreenReaderEnabled property, on
    the private session bus (which starts the launcher if need be). The
    launcher also writes the switch to the desktop's settings, whose service
    this bus does not offer, and a write that fails turns the switch back
    off: a launcher this starts keeps its settings in memory."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "UpdateActivationEnvironment",
                  GLib.Variant("(a{ss})", ({"GSETTINGS_BACKEND": "memory"},)),
                  None, Gio.DBusCallFlags.NONE, 10000, None)
    bus.call_sync(
        "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        GLib.Variant("(ssv)", ("org.a11y.Status", "ScreenReaderEnabled", GLib.Variant("b", on))),
        None, Gio.DBusCallFlags.NONE, 10000, None)


# What a page sees of its focus: each element that gained it (focusin), each
# change of a tabindex attribute, its active element, and which load of the
# page it is. On the watched-carriers route the page focuses one of its own
# links as it loads.
FOCUS_WATCH = """
  var seen = {focused: "", tabindex: "", load: String(performance.timeOrigin),
              search: location.search};
  function named(element) { return element ? element.id || element.tagName : ""; }
  document.addEventListener("focusin", function (event) {
    seen.focused += (seen.focused ? " " : "") + named(event.target);
    report(seen);
  }, true);
  new MutationObserver(function (changes) {
    changes.forEach(function (change) {
      seen.tabindex += (seen.tabindex ? " " : "") + named(change.target) + "=" +
          change.target.getAttribute("tabindex");
    });
    report(seen);
  }).observe(document.documentElement, {attributes: true, subtree: true,
                                        attributeFilter: ["tabindex"]});
  if (location.search === "?view=watched") document.getElementById("nav-watched").focus();
  addEventListener("load", function () { seen.loaded = "yes"; report(seen); });
  setInterval(function () { report({active: named(document.activeElement)}); }, 300);
  report(seen);
"""


def document_focus(args):
    """With the desktop's screen reader switched on, each page that loads in
    the top frame with nothing focused has its focus moved onto its main
    landmark: at a launch's hand-over, after a deep link into the running
    copy, on Reload and on the page shown when the switch turns on; a page
    that focuses an element itself keeps it. Switched off, a page sees no
    focus and no attribute change at all."""
    screen_reader_switch(True)
    desktop = Desktop(args, "document-focus", "--on-load", on_load("", FOCUS_WATCH))
    server = desktop.server
    try:
        loads = set()

        def page(search):
            """The last report of the page whose query is `search`; two
            windows report to the same server."""
            found = [s for s in states(server) if s.get("search", "") == search]
            return found[-1] if found else {}

        def arrived(search, how):
            """Waits for a new load of the page whose query is `search`, with
            its load event past."""
            def new_load():
                state = page(search)
                return state.get("loaded") == "yes" and state.get("load") not in loads
            check(wait_for(new_load, START, 0.2), how + ": no new load", page(search))
            loads.add(page(search)["load"])

        def focused_on_main(search, how):
            check(wait_for(lambda: page(search).get("active") == "MAIN", 10, 0.2),
                  how + ": the page's main landmark did not get the focus", page(search))
            state = page(search)
            check(set(state.get("focused", "").split()) == {"MAIN"} and
                  state.get("tabindex") == "MAIN=-1",
                  how + ": expected the focus on the main landmark alone, made focusable", state)

        def untouched(search, how, active):
            """After the load, the page's focus is where it left it, and
            nothing else changed."""
            time.sleep(2)
            state = page(search)
            check(state.get("active") == active and
                  set(state.get("focused", "").split()) <= {active} and not state.get("tabindex"),
                  how + ": the page saw a change", state)

        find = "?view=find"
        desktop.start("/dashboard/carriers")
        arrived(find, "launch")
        focused_on_main(find, "hand-over at launch")

        # A second window, whose page focuses one of its links as it loads.
        key("ctrl+3")
        arrived("?view=watched", "Ctrl+3")
        untouched("?view=watched", "a page's own focus", "nav-watched")

        status, output = desktop.session.launch_second(["ostrel://fleet-compass/carriers/80806"])
        check(status == 0, "the deep link was not handed over", status, output)
        carrier = "?next=carrier&returnUrl=%2Fdirectory%2Ftrucking-companies%2Fcarrier-usdot-80806"
        arrived(carrier, "deep link")
        focused_on_main(carrier, "deep link into the running copy")

        # Switched off: nothing the page can see.
        screen_reader_switch(False)
        key("ctrl+r")
        arrived(carrier, "Reload, switched off")
        untouched(carrier, "without a screen reader", "BODY")

        # Switched on while a page is shown: that page gets it.
        screen_reader_switch(True)
        focused_on_main(carrier, "switched on")
        key("ctrl+r")
        arrived(carrier, "Reload")
        focused_on_main(carrier, "Reload")
    finally:
        desktop.close()
        screen_reader_switch(False)


def frame(window):
    """The window's outer rectangle on the screen, the window manager's frame included."""
    info = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True,
                          check=True).stdout
    x, y, width, height = (int(re.search(r"%s:\s+(-?\d+)" % name, info).group(1)) for name in (
        "Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))
    extents = subprocess.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"],
                             capture_output=True, text=True).stdout
    left, right, top, bottom = (int(v) for v in re.findall(r"\d+", extents)) \
        if "=" in extents else (0, 0, 0, 0)
    return x - left, y - top, width + left + right, height + top + bottom


def small_screen(args):
    """On a screen smaller than the window's size the window opens inside
    the screen's work area, its frame included."""
    screen = subprocess.run(["xdpyinfo"], capture_output=True, text=True).stdout
    screen_width, screen_height = (int(v) for v in re.search(
        r"dimensions:\s+(\d+)x(\d+)", screen).groups())
    check((screen_width, screen_height) < (1280, 860), "the screen is not small",
          screen_width, screen_height)
    desktop = Desktop(args, "small-screen", "--on-load", on_load("/demo/form"))
    try:
        desktop.start("/demo/form")
        x, y, width, height = frame(desktop.window)
        check(x >= 0 and y >= 0 and x + width <= screen_width and y + height <= screen_height,
              "the window does not fit the screen", (x, y, width, height),
              (screen_width, screen_height))
        # The page fills what the window has below the menu bar.
        page_width = int(last_state(desktop.server)["width"])
        check(page_width <= screen_width, "the page is wider than the screen", page_width)
    finally:
        desktop.close()


GROUPS = {
    "tree": tree,
    "names": names,
    "keyboard": keyboard,
    "screen-reader": screen_reader,
    "document-focus": document_focus,
    "small-screen": small_screen,
}


if __name__ == "__main__":
    sys.exit(run_group(GROUPS))
