#!/usr/bin/env python3
"""A small stand-in for the Ostrel Directory product, for demos and tests.

It serves product-like pages at the paths the shell opens, on the loopback
interface only, and records every request it receives so that tests can see
what a window asked for. Nothing in the shell depends on this server.

Usage: server.py [PORT] [--record FILE] [--hang PATH]... [--status CODE] [--delay MS]
                 [--on-load SCRIPT] [--tls CERT KEY]

  PORT           port on 127.0.0.1 (default 47801; 0 picks a free one)
  --record FILE  append one JSON line per request to FILE
  --hang PATH    never answer requests for PATH (the path without query);
                 may be given more than once
  --status CODE  answer the boot page's probe path with this status
  --delay MS     answer the boot page's probe path only after MS milliseconds
  --on-load SCRIPT  run this script at the end of every product page, for
                 tests that need a page to act by itself
  --tls CERT KEY serve the challenge frame over https from a second port
                 on 127.0.0.1 (a free one), with this certificate chain and
                 key (PEM files); the frame is plain http otherwise

Pages for the shell's own tests: /demo/sign-in sets a lasting and a session
cookie; /demo/frames embeds a challenge frame from localhost (another site
to the browser; on the https port with --tls, else on the same port), whose
form posts back to its own host and which sets and reads a cookie of its
own; /demo/card-check posts a form into a named frame of http://localhost on
the same port (the POST to /demo/acs is recorded with its fields under
"form") beside a frame of it whose link leaves for the top frame;
/demo/echo answers 204.
Pages for browsing features: /demo/form (a form that asks before it is
left), /demo/export (a CSV made by script, /demo/report.csv sent as an
attachment, and /demo/carriers.zip sent as a bare application/zip, which a
browser cannot show) and /demo/upload (a file upload; a POST is recorded with the
field, name and text of each file under "uploads").

The record is also served as JSON at /__requests (GET /__requests?clear=1
returns it and starts a new one); requests to /__requests are not recorded.
On start the server prints "listening on http://127.0.0.1:PORT" and flushes
it; SIGTERM and SIGINT stop it cleanly with status 0.
"""
import argparse
import email.parser
import email.policy
import html
import json
import re
import signal
import ssl
import sys
import threading
import time
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

PROBE_PATH = "/directory/manifest.webmanifest"
RECORD_PATH = "/__requests"
CARRIER_PATH = re.compile(r"^/directory/trucking-companies/carrier-usdot-([0-9]{1,10})$")
HEADERS_OF_INTEREST = (
    "Host",
    "Origin",
    "Referer",
    "Accept",
    "Cache-Control",
    "Pragma",
    "Sec-Fetch-Mode",
    "Sec-Fetch-Dest",
    "Sec-Fetch-Site",
    "User-Agent",
    "Cookie",
)

CARRIERS = [
    (80806, "Prairie Line Freight", "Omaha, NE", 42),
    (1234567, "Blue Ridge Haulers", "Roanoke, VA", 118),
    (2750031, "Gulf Coast Reefer Co.", "Mobile, AL", 27),
    (3310442, "Northstar Flatbed", "Duluth, MN", 9),
]

STYLE = """
body { margin: 0; font: 16px/1.5 system-ui, sans-serif; color: #0a1f3d; background: #f4f6fa; }
header { display: flex; gap: 24px; align-items: center; padding: 14px 28px;
         background: #0a1f3d; color: #fff; }
header strong { margin-right: auto; letter-spacing: 0.08em; }
header a { color: #fff; text-decoration: none; }
main { max-width: 880px; margin: 32px auto; padding: 0 28px; }
table { width: 100%; border-collapse: collapse; background: #fff; }
th, td { text-align: left; padding: 10px 14px; border-bottom: 1px solid #e1e6ef; }
footer { max-width: 880px; margin: 0 auto 32px; padding: 0 28px; color: #667; font-size: 13px; }
"""


ON_LOAD = ""


def page(title, body):
    """A whole product page; `title` and `body` are already HTML."""
    # A script from the command line is the tester's own; "</" cannot end
    # the element early once escaped.
    on_load = "<script>" + ON_LOAD.replace("</", "<\\/") + "</script>" if ON_LOAD else ""
    return f"""<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>{title} - Ostrel Directory</title>
<style>{STYLE}</style>
</head>
<body>
<header>
<strong>OSTREL</strong>
<a id="nav-directory" href="/directory">Directory</a>
<a id="nav-dashboard" href="/dashboard">Dashboard</a>
<a id="nav-find" href="/dashboard/carriers?view=find">Find a carrier</a>
<a id="nav-watched" href="/dashboard/carriers?view=watched">Watched</a>
<a id="nav-sign-in" href="/sign-in">Sign in</a>
</header>
<main>
<h1>{title}</h1>
{body}
</main>
<footer>Demo product server. <span id="shell">Shown in a browser.</span></footer>
<script>
  if (document.documentElement.dataset.nativeShell) {{
    document.getElementById("shell").textContent =
      "Shown in the " + document.documentElement.dataset.nativeShell + " shell.";
  }}
</script>
{on_load}
</body>
</html>
"""


def carrier_rows(carriers):
    rows = "".join(
        f'<tr><td><a id="carrier-{n}" href="/directory/trucking-companies/carrier-usdot-{n}">'
        f"{html.escape(name)}</a></td><td>USDOT {n}</td><td>{html.escape(city)}</td>"
        f"<td>{units}</td></tr>"
        for n, name, city, units in carriers
    )
    return (
        "<table><thead><tr><th>Carrier</th><th>USDOT</th><th>Base</th><th>Power units</th>"
        f"</tr></thead><tbody>{rows}</tbody></table>"
    )


def links_page():
    """Links for the shell's navigation tests, each with an id."""
    links = [
        ("foreign-https", "https://example.org/freight", "A foreign web page"),
        ("mailto", "mailto:dispatch@example.org?subject=Load", "Mail dispatch"),
        ("tel", "tel:+15555550123", "Call dispatch"),
        ("google-sign-in", "https://accounts.google.com/o/oauth2/v2/auth?client_id=demo",
         "Sign in with Google"),
        ("github-login", "https://github.com/login", "Sign in with GitHub"),
        ("file", "file:///etc/hostname", "A local file"),
        ("data", "data:text/plain,hello", "A data URL"),
        ("doubled-redirect", "/dashboard,%20/dashboard?x=1", "A doubled redirect location"),
        ("product-carrier", "/directory/trucking-companies/carrier-usdot-80806",
         "A carrier page"),
        ("http-foreign", "http://localhost/insecure", "A plain http link to another host"),
    ]
    items = "".join(
        f'<li><a id="{id_}" href="{html.escape(href)}">{html.escape(text)}</a></li>'
        for id_, href, text in links
    )
    buttons = (
        '<li><button id="window-open" type="button" '
        "onclick=\"window.open('https://example.org/opened')\">window.open a foreign page"
        "</button></li>"
        '<li><button id="window-open-product" type="button" '
        "onclick=\"window.open('/dashboard')\">window.open a product page</button></li>"
        '<li><a id="target-blank" href="https://example.org/blank" target="_blank">'
        "A foreign page in a new window</a></li>"
    )
    return page("Navigation test links", f"<ul>{items}{buttons}</ul>")


def frames_page(port, challenge):
    """A product page that embeds a card issuer's challenge from another
    site (the origin `challenge`), a frame of a scheme the shell does not
    load, and one large link to another site, easy to click for real."""
    other = "http://localhost:%d" % port
    body = (
        f'<iframe id="challenge" src="{challenge}/demo/challenge" width="600" height="220">'
        "</iframe>"
        '<iframe id="ftp" src="ftp://127.0.0.1/pub/" width="200" height="60"></iframe>'
        f'<p><a id="outside" href="{other}/demo/outside-click" style="display:block;'
        'padding:80px 0;background:#0066ff;color:#fff;text-align:center">'
        "Another site</a></p>"
    )
    return page("Frames", body)


def challenge_page(port, cookie_seen):
    """The challenge frame: a form that posts to its own host, a mail link
    and a link to a new window."""
    body = (
        f"<p id=\"seen\">cookie seen: {'yes' if cookie_seen else 'no'}</p>"
        '<form id="answer" method="post" action="/demo/challenge/answer">'
        '<input name="code" value="123456"><button>Verify</button></form>'
        '<p><a id="mail" href="mailto:issuer@example.com">Mail the issuer</a></p>'
        f'<p><a id="blank" href="http://127.0.0.1:{port}/demo/outside-blank" target="_blank">'
        "Terms</a></p>"
    )
    return page("Card check", body)


def card_check_page(port):
    """A product page that checks a card the way payment providers do: its
    form posts the check into a named frame, on the issuer's site (another
    site to the browser); beside it, a frame of yet another page of that
    site offers one large link out of the window, easy to click for real."""
    other = "http://localhost:%d" % port
    body = (
        '<iframe name="acs" id="acs" src="about:blank" width="600" height="120"></iframe>'
        f'<form id="pay" method="post" target="acs" action="{other}/demo/acs">'
        '<input type="hidden" name="PaReq" value="check 42&amp;more">'
        '<input type="hidden" name="MD" value="order-7"></form>'
        f'<iframe id="offer" src="{other}/demo/offer" width="600" height="240"></iframe>'
    )
    return page("Card check", body)


# The issuer's frames: its answer to the posted check, and a page whose
# link leaves the product's window.
ACS_PAGE = "<!doctype html><p id=\"acs-answer\">Card checked.</p>"
OFFER_PAGE = (
    "<!doctype html><body style=\"margin:0\"><a id=\"leave\" target=\"_top\" "
    "href=\"/demo/outside-top\" style=\"display:block;height:240px;background:#0066ff;"
    "color:#fff\">Our offer</a></body>"
)


def form_page():
    """A half-filled form that asks before its input is thrown away."""
    body = (
        '<form id="load-form"><label>Load notes <input id="notes" name="notes" autofocus '
        'size="40"></label></form>'
        "<script>\n"
        "  var dirty = false;\n"
        '  document.getElementById("notes").addEventListener("input", function () {'
        " dirty = true; });\n"
        '  window.addEventListener("beforeunload", function (event) {\n'
        "    if (dirty) { event.preventDefault(); event.returnValue = ''; }\n"
        "  });\n"
        "</script>"
    )
    return page("Edit load", body)


def export_page():
    """Exports as the product makes them: a CSV built by script, and one from the server."""
    body = (
        '<p><button id="export-csv" type="button">Export carriers as CSV</button> '
        '<a id="server-csv" href="/demo/report.csv">Download the monthly report</a></p>'
        "<script>\n"
        "  function exportCarriers() {\n"
        '    var rows = [["USDOT", "Carrier"], ["80806", "Prairie Line Freight"]];\n'
        '    var text = rows.map(function (row) { return row.join(","); }).join("\\n");\n'
        '    var url = URL.createObjectURL(new Blob([text], {type: "text/csv"}));\n'
        '    var link = document.createElement("a");\n'
        '    link.href = url;\n'
        '    link.download = "carriers.csv";\n'
        "    link.click();\n"
        "    URL.revokeObjectURL(url);\n"
        "  }\n"
        '  document.getElementById("export-csv").addEventListener("click", exportCarriers);\n'
        "</script>"
    )
    return page("Exports", body)


def upload_page():
    """A form that sends the chosen file as soon as one is chosen."""
    body = (
        '<form id="upload" method="post" action="/demo/upload" enctype="multipart/form-data">'
        '<input id="file" name="document" type="file" '
        'style="display:block;width:100%;height:400px;font-size:32px"></form>'
        "<script>\n"
        '  document.getElementById("file").addEventListener("change", function () {'
        ' document.getElementById("upload").submit(); });\n'
        "</script>"
    )
    return page("Upload insurance certificate", body)


REPORT_CSV = "month,loads\n2026-11,42\n"
# An empty zip archive: its end-of-directory record alone.
CARRIERS_ZIP = "PK\x05\x06" + "\x00" * 18


def uploaded_files(content_type, data):
    """(field, file name, text) of each file in a multipart/form-data body."""
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + data)
    files = []
    for part in message.iter_parts():
        name = part.get_filename()
        if name is not None:
            files.append((part.get_param("name", header="content-disposition"), name,
                          part.get_payload(decode=True).decode("utf-8", "replace")))
    return files


MANIFEST = {
    "name": "Ostrel Directory",
    "short_name": "Ostrel",
    "start_url": "/dashboard/carriers?view=find",
    "display": "standalone",
    "background_color": "#0a1f3d",
    "theme_color": "#0a1f3d",
}


def route(path, query):
    """Returns (status, content type, body) for a GET of path with query."""
    if path == PROBE_PATH:
        return HTTPStatus.OK, "application/manifest+json", json.dumps(MANIFEST)
    if path == "/directory":
        return HTTPStatus.OK, "text/html", page("Carrier directory", carrier_rows(CARRIERS))
    if path == "/dashboard":
        body = (
            "<p>Your watched carriers and carrier relationships.</p>"
            + carrier_rows(CARRIERS[:2])
        )
        return HTTPStatus.OK, "text/html", page("Dashboard", body)
    if path == "/dashboard/carriers":
        view = query.get("view", [""])[0]
        if view == "find":
            body = (
                '<form id="find" action="/dashboard/carriers"><input type="hidden" name="view" '
                'value="find"><input name="q" placeholder="USDOT number or name">'
                "<button>Find</button></form>" + carrier_rows(CARRIERS)
            )
            return HTTPStatus.OK, "text/html", page("Find a carrier", body)
        if view == "watched":
            return HTTPStatus.OK, "text/html", page("Watched carriers", carrier_rows(CARRIERS[1:3]))
        return HTTPStatus.OK, "text/html", page("Carriers", carrier_rows(CARRIERS))
    match = CARRIER_PATH.match(path)
    if match:
        number = int(match.group(1))
        known = {n: (name, city, units) for n, name, city, units in CARRIERS}
        name, city, units = known.get(number, ("Unlisted carrier", "Unknown", 0))
        body = (
            f"<p>USDOT {number} &middot; {html.escape(city)} &middot; {units} power units</p>"
            '<p><a id="back" href="/directory">Back to the directory</a></p>'
        )
        return HTTPStatus.OK, "text/html", page(html.escape(name), body)
    if path == "/sign-in":
        body = (
            '<form id="sign-in" action="/sign-in"><input name="email" type="email" '
            'placeholder="you@company.com"><button>Email me a code</button></form>'
            '<p><a id="google" href="https://accounts.google.com/o/oauth2/v2/auth?client_id=demo">'
            "Continue with Google</a></p>"
        )
        return HTTPStatus.OK, "text/html", page("Sign in", body)
    if path == "/demo/links":
        return HTTPStatus.OK, "text/html", links_page()
    if path == "/demo/form":
        return HTTPStatus.OK, "text/html", form_page()
    if path == "/demo/export":
        return HTTPStatus.OK, "text/html", export_page()
    if path == "/demo/upload":
        return HTTPStatus.OK, "text/html", upload_page()
    return HTTPStatus.NOT_FOUND, "text/html", page("Page not found", "<p>No such page.</p>")


class Recorder:
    """The record of requests, kept in memory and optionally in a file."""

    def __init__(self, path):
        self._lock = threading.Lock()
        self._entries = []
        self._file = open(path, "a", encoding="utf-8") if path else None

    def add(self, entry):
        with self._lock:
            self._entries.append(entry)
            if self._file:
                self._file.write(json.dumps(entry) + "\n")
                self._file.flush()

    def take(self, clear):
        with self._lock:
            entries = list(self._entries)
            if clear:
                self._entries.clear()
            return entries

    def close(self):
        with self._lock:
            if self._file:
                self._file.close()
                self._file = None


class Handler(BaseHTTPRequestHandler):
    server_version = "OstrelDemo/1"
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        # The record is the log; stderr stays quiet for test output.
        pass

    def _record(self, path, **extra):
        self.server.recorder.add(
            {
                "time": time.time(),
                "method": self.command,
                "path": self.path,
                "headers": {
                    name: self.headers[name] for name in HEADERS_OF_INTEREST if name in self.headers
                },
                **extra,
            }
        )

    def _send(self, status, content_type, body, cookies=(), headers=None):
        data = body.encode("utf-8")
        self.send_response(status)
        for cookie in cookies:
            self.send_header("Set-Cookie", cookie)
        self.send_header("Content-Type", content_type + "; charset=utf-8")
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def _handle(self):
        parts = urlsplit(self.path)
        if parts.path == RECORD_PATH:
            clear = parse_qs(parts.query).get("clear") == ["1"]
            self._send(HTTPStatus.OK, "application/json",
                       json.dumps(self.server.recorder.take(clear)))
            return
        if self.command == "POST" and parts.path == "/demo/acs":
            length = int(self.headers.get("Content-Length", "0"))
            fields = parse_qs(self.rfile.read(length).decode("utf-8"))
            self._record(self.path, form=fields)
            self._send(HTTPStatus.OK, "text/html", ACS_PAGE)
            return
        if self.command == "POST" and parts.path == "/demo/upload":
            length = int(self.headers.get("Content-Length", "0"))
            files = uploaded_files(self.headers.get("Content-Type", ""), self.rfile.read(length))
            self._record(self.path, uploads=[
                {"field": field, "name": name, "text": text} for field, name, text in files])
            body = "".join("<p>Received %s.</p>" % html.escape(name) for _, name, _ in files)
            self._send(HTTPStatus.OK, "text/html", page("Upload received", body))
            return
        self._record(self.path)
        if parts.path in self.server.hang_paths:
            # Hold the connection open without an answer until the server stops.
            self.server.stopping.wait()
            self.close_connection = True
            return
        if self._demo_page(parts):
            return
        if self.command not in ("GET", "HEAD"):
            self._send(HTTPStatus.METHOD_NOT_ALLOWED, "text/plain", "method not allowed\n")
            return
        if parts.path == "/demo/report.csv":
            self._send(HTTPStatus.OK, "text/csv", REPORT_CSV,
                       headers={"Content-Disposition": 'attachment; filename="report.csv"'})
            return
        if parts.path == "/demo/carriers.zip":
            self._send(HTTPStatus.OK, "application/zip", CARRIERS_ZIP)
            return
        status, content_type, body = route(parts.path, parse_qs(parts.query))
        if parts.path == PROBE_PATH:
            if self.server.probe_status is not None:
                status = self.server.probe_status
            self.server.stopping.wait(self.server.probe_delay)
        self._send(status, content_type, body)

    def _demo_page(self, parts):
        """Answers the pages of the shell's own tests; False for any other path."""
        port = self.server.product_port
        cookies = self.headers.get("Cookie", "")
        if self.command == "POST":
            # The body is read so that the connection stays usable.
            self.rfile.read(int(self.headers.get("Content-Length") or 0))
        if parts.path == "/demo/sign-in":
            self._send(HTTPStatus.OK, "text/html", page("Signed in", "<p>Welcome back.</p>"),
                       ("ostrel_lasting=yes; Max-Age=86400; Path=/; HttpOnly",
                        "ostrel_session=yes; Path=/; HttpOnly"))
        elif parts.path == "/demo/echo":
            self.send_response(HTTPStatus.NO_CONTENT)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif parts.path == "/demo/frames":
            self._send(HTTPStatus.OK, "text/html",
                       frames_page(port, self.server.challenge_origin))
        elif parts.path in ("/demo/challenge", "/demo/challenge/answer"):
            # A cross-site frame needs SameSite=None to see its cookie again,
            # which browsers keep only with Secure, that is over https. The
            # frame's requests to the plain http product name their origin
            # as an https page's requests to an https product would.
            secure = self.server.challenge_origin.startswith("https:")
            cookie = "challenge=passed; Path=/; SameSite=None" + ("; Secure" if secure else "")
            self._send(HTTPStatus.OK, "text/html",
                       challenge_page(port, "challenge=passed" in cookies), (cookie,),
                       {"Referrer-Policy": "origin"} if secure else None)
        elif parts.path == "/demo/card-check":
            self._send(HTTPStatus.OK, "text/html", card_check_page(port))
        elif parts.path == "/demo/offer":
            self._send(HTTPStatus.OK, "text/html", OFFER_PAGE)
        elif parts.path.startswith("/demo/outside"):
            self._send(HTTPStatus.OK, "text/html", page("Another site", "<p>Elsewhere.</p>"))
        else:
            return False
        return True

    do_GET = do_HEAD = do_POST = _handle


class Server(ThreadingHTTPServer):
    daemon_threads = True


def main(argv):
    parser = argparse.ArgumentParser(description="Ostrel Directory demo product server")
    parser.add_argument("port", nargs="?", type=int, default=47801)
    parser.add_argument("--record", metavar="FILE")
    parser.add_argument("--hang", metavar="PATH", action="append", default=[])
    parser.add_argument("--status", metavar="CODE", type=int)
    parser.add_argument("--delay", metavar="MS", type=int, default=0)
    parser.add_argument("--on-load", metavar="SCRIPT", default="")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    args = parser.parse_args(argv)

    global ON_LOAD
    ON_LOAD = args.on_load
    server = Server(("127.0.0.1", args.port), Handler)
    servers = [server]
    if args.tls:
        secure = Server(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*args.tls)
        secure.socket = context.wrap_socket(secure.socket, server_side=True)
        servers.append(secure)
    product_port = server.server_address[1]
    challenge_origin = ("https://localhost:%d" % servers[-1].server_address[1] if args.tls
                        else "http://localhost:%d" % product_port)
    recorder = Recorder(args.record)
    stopping = threading.Event()
    for each in servers:
        each.recorder = recorder
        each.hang_paths = set(args.hang)
        each.probe_status = args.status
        each.probe_delay = args.delay / 1000
        each.stopping = stopping
        each.product_port = product_port
        each.challenge_origin = challenge_origin
    for each in servers[1:]:
        threading.Thread(target=each.serve_forever, args=(0.2,), daemon=True).start()

    def stop(signum, frame):
        stopping.set()
        # shutdown() waits for serve_forever(), which runs on this thread.
        for each in servers:
            threading.Thread(target=each.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print("listening on http://127.0.0.1:%d" % server.server_address[1], flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        for each in servers:
            each.server_close()
        recorder.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
