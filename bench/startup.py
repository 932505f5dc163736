#!/usr/bin/python3
"""Start-up figures of the real program against the demo product server.

For each run the program starts with private home and XDG folders; the
demo server records when the boot page's probe and the product page's
request reach it. Meanwhile the memory of the whole process tree (the UI
process and the engine's web and network processes) is sampled from /proc.

Prints per run and as medians:
  probe ms   process start to the probe request at the server
  page ms    process start to the product page request at the server
  RSS MB     peak of the summed resident set of the tree (shared pages
             counted once per process, so an upper bound)
  PSS MB     peak of the summed proportional set of the tree (shared pages
             divided among their users: the tree's real share)

Run it through startup.sh, which provides the X server and the session bus.
"""
import argparse
import json
import os
import pathlib
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

PROBE_PATH = "/directory/manifest.webmanifest"
DEFAULT_ROUTE = "/dashboard/carriers?view=find"
SAMPLE_EVERY = 0.05
# After the page request the tree keeps growing while the page loads and
# paints; sampling goes on for a while to catch the peak.
SETTLE = 3.0


def children_map():
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                # The command name may hold spaces; the parent follows the last ")".
                fields = stat.read().rsplit(")", 1)[1].split()
            parents.setdefault(int(fields[1]), []).append(int(entry))
        except (OSError, IndexError):
            continue
    return parents


def tree(root):
    parents = children_map()
    found, queue = [], [root]
    while queue:
        pid = queue.pop()
        found.append(pid)
        queue.extend(parents.get(pid, []))
    return found


def memory_kb(pid):
    """(RSS, PSS) of one process in kB, or (0, 0) when it is gone."""
    try:
        with open("/proc/%d/smaps_rollup" % pid) as rollup:
            values = {}
            for line in rollup:
                parts = line.split()
                if parts[0] in ("Rss:", "Pss:"):
                    values[parts[0]] = int(parts[1])
            return values.get("Rss:", 0), values.get("Pss:", 0)
    except (OSError, ValueError, IndexError):
        return 0, 0


def requests(record):
    try:
        return [json.loads(line) for line in record.read_text().splitlines() if line]
    except (OSError, ValueError):
        return []


def one_run(args, port, folder):
    env = dict(os.environ)
    for variable in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                     "XDG_STATE_HOME", "XDG_RUNTIME_DIR"):
        path = folder / variable.lower()
        path.mkdir(mode=0o700)
        env[variable] = str(path)
    record = folder / "requests.jsonl"
    server = subprocess.Popen([sys.executable, args.demo_server, str(port), "--record",
                               str(record)], stdout=subprocess.PIPE, text=True)
    if not server.stdout.readline().startswith("listening on"):
        sys.exit("the demo product server did not start on port %d" % port)
    try:
        started = time.time()
        program = subprocess.Popen([args.program], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        probe = page = None
        peak_rss = peak_pss = 0
        deadline = time.monotonic() + 60
        settle_until = None
        while time.monotonic() < deadline:
            rss = pss = 0
            for pid in tree(program.pid):
                r, p = memory_kb(pid)
                rss += r
                pss += p
            peak_rss, peak_pss = max(peak_rss, rss), max(peak_pss, pss)
            for entry in requests(record):
                if entry["path"] == PROBE_PATH and probe is None:
                    probe = (entry["time"] - started) * 1000
                if entry["path"] == DEFAULT_ROUTE and page is None:
                    page = (entry["time"] - started) * 1000
            if page is not None and settle_until is None:
                settle_until = time.monotonic() + SETTLE
            if settle_until is not None and time.monotonic() > settle_until:
                break
            if program.poll() is not None:
                sys.exit("the program ended early with status %d" % program.returncode)
            time.sleep(SAMPLE_EVERY)
        program.send_signal(signal.SIGTERM)
        program.wait(10)
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait(10)
    if probe is None or page is None:
        sys.exit("no probe or no page request within 60 s")
    return probe, page, peak_rss / 1024, peak_pss / 1024


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--origin", default="http://127.0.0.1:47801",
                        help="the product origin the program was built with")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--demo-server", default=str(root / "demo" / "server.py"))
    args = parser.parse_args()
    port = urllib.parse.urlsplit(args.origin).port

    rows = []
    print("run  probe ms  page ms  RSS MB  PSS MB")
    for run in range(1, args.runs + 1):
        # Under /tmp itself, not $TMPDIR: its runtime folder holds the engine's sockets.
        with tempfile.TemporaryDirectory(prefix="ostrel-startup-", dir="/tmp") as folder:
            row = one_run(args, port, pathlib.Path(folder))
        rows.append(row)
        print("%3d  %8.0f  %7.0f  %6.1f  %6.1f" % ((run,) + row), flush=True)
        time.sleep(1)
    medians = [statistics.median(column) for column in zip(*rows)]
    print("median  probe %.0f ms  page %.0f ms  peak RSS %.1f MB  peak PSS %.1f MB (%d runs)"
          % (*medians, len(rows)))


if __name__ == "__main__":
    main()
