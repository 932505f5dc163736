#!/usr/bin/python3
"""Start-up and memory of the program side by side with its peers.

The program, `chromium --app`, Epiphany (a private instance) and the floor (a
bare GTK 4 window with one WebKitGTK view, bench/floor/floor.c) start in
turn, the floor also as floor-sw, drawn the way the program draws on a
machine whose OpenGL is software (windows with cairo, pages without
OpenGL), round after round, on one loopback page painted in a single colour.
Every start gets its own X server, its own session bus and fresh home and
XDG folders, so no start warms the next one's profile.

Figures per start, from the launch:
  frame    the first frame of the window (any window pixels on screen)
  boot     the program's boot page on screen (its navy); often never, when
           the probe answers before the boot page's first paint
  probe    the boot page's probe at the loopback server (the program only)
  request  the product page's request at the loopback server
  painted  the page's own colour on screen (read from the X server)
  PSS/RSS  of the whole process tree, 3 s after the paint
and, in their own passes: the program's PSS growth per deep link, the idle
CPU of each tree over a minute after the page, the installed size of the
program's package.

With --cpus every started program (not the X server or the bus) runs on
those processors only (taskset), as on a machine with that many cores.

Prints medians, the spread (min-max) and the ratios to Chromium and to the
floor. It never fails: a start that does not paint is counted as lost.
Run it through peers.sh, which installs the peers and builds what it needs.
"""
import argparse
import ctypes
import http.server
import os
import pathlib
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "boot"))
from startup import memory_kb, tree  # noqa: E402
from support import SHORT_ROOT, PrivateBus  # noqa: E402

PROBE_PATH = "/directory/manifest.webmanifest"
PAGE_PATH = "/dashboard/carriers"
PAGE_QUERY = "?view=find"
# The page's colour: no browser chrome, theme or boot page uses it.
PAGE_RGB = (214, 51, 132)
PAGE_HTML = ("<!doctype html><html style=\"background:rgb%s\"><head><meta charset=utf-8>"
             "<title>Carriers</title></head><body style=\"margin:0\"></body></html>"
             % (PAGE_RGB,)).encode()
SCREEN = (1400, 1000)
# Rows of the screen read on every poll: a window of any size placed
# anywhere near the top left crosses at least one of them.
ROWS = (120, 300, 500, 700)
POLL = 0.008
SETTLE = 3.0
START_LIMIT = 60.0
NAMES = ("ours", "chromium", "epiphany", "floor", "floor-sw")


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class Screen:
    """Reads rows of the root window straight from the X server."""

    Z_PIXMAP = 2
    ALL_PLANES = 0xFFFFFFFF

    def __init__(self, display):
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XGetSubImage.restype = ctypes.POINTER(XImage)
        x.XGetSubImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                   ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int,
                                   ctypes.POINTER(XImage), ctypes.c_int, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.display = x.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open the display %s" % display)
        self.root = x.XDefaultRootWindow(self.display)
        # One image per row, filled again on every poll, so polling allocates nothing.
        self.images = [x.XGetImage(self.display, self.root, 0, row, SCREEN[0], 1,
                                   self.ALL_PLANES, self.Z_PIXMAP) for row in ROWS]

    def pixels(self):
        """The rows' pixels as one run of (blue, green, red, pad) bytes."""
        found = bytearray()
        for row, image in zip(ROWS, self.images):
            self.x.XGetSubImage(self.display, self.root, 0, row, SCREEN[0], 1,
                                self.ALL_PLANES, self.Z_PIXMAP, image, 0, 0)
            found += ctypes.string_at(image.contents.data, SCREEN[0] * 4)
        return bytes(found)

    def close(self):
        for image in self.images:
            self.x.XDestroyImage(image)
        self.x.XCloseDisplay(self.display)


def count_pixels(pixels, test):
    return sum(1 for i in range(0, len(pixels), 16)
               if test(pixels[i + 2], pixels[i + 1], pixels[i]))


def is_page(r, g, b):
    return abs(r - PAGE_RGB[0]) <= 3 and abs(g - PAGE_RGB[1]) <= 3 and abs(b - PAGE_RGB[2]) <= 3


def is_boot(r, g, b):
    # The boot page's navy, with or without its darkened photograph.
    return r <= 40 and g <= 60 and 25 <= b <= 95 and b > r + 10 and b > g


def is_window(r, g, b):
    # The root window is black (Xvfb -br), so any other pixel is a window's.
    return r + g + b > 0


class Server:
    """The loopback product: answers the probe and paints every page in one colour,
    noting when each path was first requested."""

    def __init__(self, port):
        self.lock = threading.Lock()
        self.first = {}
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                path = urllib.parse.urlsplit(self.path).path
                with owner.lock:
                    owner.first.setdefault(path, time.time())
                body = b"{}" if path == PROBE_PATH else PAGE_HTML
                kind = "application/manifest+json" if path == PROBE_PATH else "text/html"
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *_):
                pass

        http.server.ThreadingHTTPServer.allow_reuse_address = True
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def reset(self):
        with self.lock:
            self.first.clear()

    def requested(self, path):
        with self.lock:
            return self.first.get(path)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Desktop:
    """A private X server and session bus with fresh home and XDG folders."""

    def __init__(self, folder):
        self.folder = folder
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % SCREEN, "-br",
             "-nolisten", "tcp", "-noreset"], pass_fds=(write,),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as answer:
            self.display = ":" + answer.readline().strip()
        # The bus starts none of the machine's services: a desktop portal
        # installed here would otherwise slow some programs and not others.
        self.bus = PrivateBus(folder, quiet=True)
        self.env = dict(os.environ, DISPLAY=self.display,
                        DBUS_SESSION_BUS_ADDRESS=self.bus.address)
        self.env.pop("WAYLAND_DISPLAY", None)
        for variable in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                         "XDG_STATE_HOME", "XDG_RUNTIME_DIR"):
            path = folder / variable.lower()
            path.mkdir(mode=0o700)
            self.env[variable] = str(path)
        self.screen = Screen(self.display)

    def close(self):
        self.screen.close()
        self.bus.stop()
        self.xvfb.terminate()
        try:
            self.xvfb.wait(5)
        except subprocess.TimeoutExpired:
            self.xvfb.kill()
            self.xvfb.wait()


def command(name, args, url, folder):
    if name == "ours":
        return [args.ours]
    if name in args.variants:
        return [args.variants[name][0]]
    if name == "floor":
        return [args.floor, url]
    if name == "floor-sw":
        return [args.floor, "--software", url]
    if name == "chromium":
        # As root Chromium refuses to start with its sandbox on.
        sandbox = ["--no-sandbox", "--test-type"] if os.geteuid() == 0 else []
        return ["chromium", "--app=" + url, "--user-data-dir=%s" % (folder / "chromium"),
                "--no-first-run", "--no-default-browser-check", "--password-store=basic",
                "--window-size=1280,860", "--window-position=0,0", *sandbox]
    # Epiphany's application mode insists on finding its application's
    # desktop file through the desktop portal, which a bare session does not
    # run; its private instance (a fresh temporary profile, one window) is
    # the nearest that starts on a bare session.
    return ["epiphany", "--private-instance", "--new-window", url]


def stop(process):
    """Ends a started peer and every process it started (its own session)."""
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        pass
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


def tree_memory(pid):
    pids = tree(pid)
    rss = pss = 0
    for each in pids:
        r, p = memory_kb(each)
        rss += r
        pss += p
    return rss / 1024, pss / 1024, len(pids)


def tree_cpu_seconds(pid):
    ticks = 0
    for each in tree(pid):
        try:
            with open("/proc/%d/stat" % each) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            ticks += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            continue
    return ticks / os.sysconf("SC_CLK_TCK")


def pinned(args, argv):
    """The command run on --cpus only, when given."""
    return ["taskset", "-c", args.cpus, *argv] if args.cpus else argv


def second_launch_link(args, desktop, number, server):
    path = "/dashboard/carriers/%d" % number
    link = "ostrel://fleet-compass/dashboard/carriers/%d" % number
    subprocess.run(pinned(args, [args.ours, link]),
                   env=desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=30)
    deadline = time.monotonic() + 20
    while server.requested(path) is None and time.monotonic() < deadline:
        time.sleep(0.01)
    return server.requested(path) is not None


def one_start(name, args, server, url, after_paint=None):
    """Starts one copy on a fresh desktop; returns its figures or None when lost."""
    server.reset()
    with tempfile.TemporaryDirectory(prefix="ostrel-peers-", dir=SHORT_ROOT) as folder:
        folder = pathlib.Path(folder)
        desktop = Desktop(folder)
        figures = {}
        process = None
        try:
            argv = pinned(args, command(name, args, url, folder))
            started = time.time()
            env = dict(desktop.env, **args.variants[name][1]) if name in args.variants \
                else desktop.env
            process = subprocess.Popen(argv, env=env, cwd=folder, start_new_session=True,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + START_LIMIT
            while "painted" not in figures and time.monotonic() < deadline:
                pixels = desktop.screen.pixels()
                now = time.time()
                if "frame" not in figures and count_pixels(pixels, is_window) >= 16:
                    figures["frame"] = (now - started) * 1000
                if (name == "ours" or name in args.variants) and "boot" not in figures and \
                        count_pixels(pixels, is_boot) >= 16:
                    figures["boot"] = (now - started) * 1000
                if count_pixels(pixels, is_page) >= 16:
                    figures["painted"] = (now - started) * 1000
                if process.poll() is not None and name != "epiphany":
                    break
                time.sleep(POLL)
            requested = server.requested(PAGE_PATH)
            if "painted" not in figures or requested is None:
                print("  %s: lost (painted: %s, requested: %s)" % (
                    name, "painted" in figures, requested is not None), flush=True)
                return None
            figures["request"] = (requested - started) * 1000
            probed = server.requested(PROBE_PATH)
            if probed is not None:
                figures["probe"] = (probed - started) * 1000
            time.sleep(SETTLE)
            figures["rss"], figures["pss"], figures["processes"] = tree_memory(process.pid)
            if after_paint:
                figures.update(after_paint(process, desktop))
            return figures
        finally:
            if process:
                stop(process)
            desktop.close()


def spread(values):
    if not values:
        return "-"
    return "%s (%s-%s)" % (fmt(statistics.median(values)), fmt(min(values)), fmt(max(values)))


def fmt(value):
    return "%.0f" % value if abs(value) >= 100 else "%.2g" % value if abs(value) < 1 else \
        "%.1f" % value


def ratio(rows, name, base, key):
    mine = [row[key] for row in rows.get(name, []) if key in row]
    theirs = [row[key] for row in rows.get(base, []) if key in row]
    if not mine or not theirs:
        return "-"
    return "%.2f" % (statistics.median(mine) / statistics.median(theirs))


def print_table(title, rows, keys, names):
    print("\n" + title)
    header = "%-14s" % "" + "".join("%-25s" % key for key in keys)
    print(header)
    for name in names:
        values = rows.get(name, [])
        line = "%-14s" % name
        for key in keys:
            found = [row[key] for row in values if key in row]
            # A figure seen in only some starts says in how many.
            seen = "" if len(found) == len(values) else " %d/%d" % (len(found), len(values))
            line += "%-25s" % (spread(found) + seen)
        print(line + "  n=%d" % len(values))
    # A variant of the program is also set against the program itself.
    bases = ("chromium", "floor") + (("ours",) if set(names) - set(NAMES) else ())
    for base in bases:
        for name in names:
            if name == base or (base == "ours" and name in NAMES):
                continue
            line = "%-14s" % ("%s/%s" % (name[:7], base[:5]))
            for key in keys:
                line += "%-25s" % ratio(rows, name, base, key)
            print(line)
    print(flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ours", required=True, help="ostrel-directory built for --origin")
    parser.add_argument("--origin", required=True, help="the product origin it was built with")
    parser.add_argument("--floor", required=True, help="the floor window program")
    parser.add_argument("--deb", help="the program's package, for its installed size")
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--peers", default=",".join(NAMES),
                        help="which programs to start, of: " + ",".join(NAMES))
    parser.add_argument("--figures", default="start,links,idle,deb",
                        help="which passes to run, of: start,links,idle,deb")
    parser.add_argument("--variant", action="append", default=[], metavar="NAME[@PROGRAM][:VAR=VALUE,...]",
                        help="also start another build of the program, or the program with "
                        "these environment variables, as NAME in every round")
    parser.add_argument("--cpus", help="run every program on these processors only "
                        "(a taskset list, such as 0,1)")
    parser.add_argument("--links", type=int, default=100)
    parser.add_argument("--idle-seconds", type=float, default=60)
    args = parser.parse_args()
    # The programs start in their own folders.
    args.ours, args.floor = os.path.abspath(args.ours), os.path.abspath(args.floor)
    args.variants = {}
    for variant in args.variant:
        head, _, variables = variant.partition(":")
        name, _, program = head.partition("@")
        args.variants[name] = (os.path.abspath(program or args.ours),
                               dict(pair.split("=", 1) for pair in variables.split(",") if pair))
    names = [name for name in args.peers.split(",") if name in NAMES] + list(args.variants)
    passes = set(args.figures.split(","))
    port = urllib.parse.urlsplit(args.origin).port
    url = "http://127.0.0.1:%d%s%s" % (port, PAGE_PATH, PAGE_QUERY)
    server = Server(port)
    print("page %s, screen %dx%d, %d rounds after a warm-up, order %s, processors %s" % (
        url, SCREEN[0], SCREEN[1], args.rounds, ", ".join(names), args.cpus or "all"),
        flush=True)
    try:
        if "start" in passes:
            rows = {name: [] for name in names}
            for round_number in range(args.rounds + 1):
                for name in names:
                    figures = one_start(name, args, server, url)
                    if figures is not None and round_number > 0:
                        rows[name].append(figures)
                        print("  round %2d %-9s frame %5.0f  boot %5.0f  probe %5.0f  request %5.0f  "
                              "painted %5.0f  PSS %5.1f  RSS %5.1f  processes %d" % (
                                  round_number, name, figures["frame"], figures.get("boot", -1),
                                  figures.get("probe", -1), figures["request"], figures["painted"],
                                  figures["pss"],
                                  figures["rss"], figures["processes"]), flush=True)
            print_table("start-up, ms and MB: median (min-max)", rows,
                        ("frame", "boot", "probe", "request", "painted", "pss", "rss", "processes"),
                        names)
        if "idle" in passes:
            rows = {name: [] for name in names}

            def idle(process, _desktop):
                before = tree_cpu_seconds(process.pid)
                time.sleep(args.idle_seconds)
                used = tree_cpu_seconds(process.pid) - before
                return {"idle_cpu_percent": used / args.idle_seconds * 100}

            for name in names:
                figures = one_start(name, args, server, url, idle)
                if figures is not None:
                    rows[name].append(figures)
            print_table("idle CPU %% of one core over %.0f s after the page" % args.idle_seconds,
                        rows, ("idle_cpu_percent",), names)
        if "links" in passes and "ours" in names:

            def links(process, desktop):
                _, pss_before, _ = tree_memory(process.pid)
                reached = 0
                for number in range(1, args.links + 1):
                    reached += second_launch_link(args, desktop, number, server)
                time.sleep(SETTLE)
                _, pss_after, windows = tree_memory(process.pid)
                return {"pss_before": pss_before, "pss_after": pss_after, "reached": reached,
                        "processes_after": windows}

            figures = one_start("ours", args, server, url, links)
            if figures is not None:
                print("deep links: %d of %d reached the server; tree PSS %.1f -> %.1f MB, "
                      "%.0f kB per link; %d processes after" % (
                          figures["reached"], args.links, figures["pss_before"],
                          figures["pss_after"],
                          (figures["pss_after"] - figures["pss_before"]) * 1024 / args.links,
                          figures["processes_after"]), flush=True)
        if "deb" in passes and args.deb:
            size = subprocess.run(["dpkg-deb", "-f", args.deb, "Installed-Size"],
                                  capture_output=True, text=True).stdout.strip()
            print("package %s: %d kB file, installed size %s kB" % (
                os.path.basename(args.deb), os.path.getsize(args.deb) // 1024, size))
    finally:
        server.close()


if __name__ == "__main__":
    if shutil.which("Xvfb") is None:
        sys.exit("Xvfb is needed")
    main()
