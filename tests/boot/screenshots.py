#!/usr/bin/python3
"""Takes 1280x860 pictures of the boot page's states for docs/.

Not a test: the pictures are for looking at. Run under xvfb-run and
tests/bus/private-bus with the same arguments as the tests, plus --out DIR.
"""
import pathlib
import sys
import urllib.parse

from harness import AssetScheme, Window, boot_url, spin, wait_for
from support import PROBE_PATH, ProductServer, test_arguments

# The background eases in over 4 s; pictures are taken once it has settled.
SETTLE = 4.5


def picture(url, state, out):
    window = Window()
    window.load(url)
    try:
        if not wait_for(lambda: window.state()["shown"] == [state], 20):
            raise SystemExit("the %s state never showed" % state)
        spin(SETTLE)
        window.snapshot(out)
        print(out)
    finally:
        window.close()


def main():
    args = test_arguments("--bootstrap", (["--out"], {"required": True, "type": pathlib.Path}))
    args.out.mkdir(parents=True, exist_ok=True)
    AssetScheme(args.bootstrap, args.origin)
    port = urllib.parse.urlsplit(args.origin).port
    server = ProductServer(args.demo_server, port, args.work + "/requests.jsonl",
                           "--hang", PROBE_PATH)
    try:
        picture(boot_url(path="/dashboard"), "loading", args.out / "boot-loading.png")
    finally:
        server.stop()
    picture(boot_url(path="/dashboard"), "offline", args.out / "boot-offline.png")
    picture(boot_url(reason="browser-sign-in"), "browser-sign-in",
            args.out / "boot-sign-in.png")
    picture(boot_url(reason="insecure", path="/dashboard"), "insecure",
            args.out / "boot-insecure.png")
    picture(boot_url(reason="crashed", path="/dashboard"), "crashed",
            args.out / "boot-crashed.png")
    return 0


if __name__ == "__main__":
    sys.exit(main())
