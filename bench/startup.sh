#!/usr/bin/env bash
# Start-up figures of the real program: time from process start to the boot
# page's probe and to the product page request at the demo product server,
# and the peak memory of the whole process tree. Not a test: it prints.
#
# Usage: bench/startup.sh PROGRAM [ORIGIN] [RUNS]
#   PROGRAM  the ostrel-directory built with a loopback product origin
#   ORIGIN   that origin (default http://127.0.0.1:47801)
#   RUNS     how many starts to take the median of (default 7)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="${1:?usage: startup.sh PROGRAM [ORIGIN] [RUNS]}"
origin="${2:-http://127.0.0.1:47801}"
runs="${3:-7}"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
# The private bus and the accessibility bus chatter on their own; keep the
# figures readable.
xvfb-run -a -s "-screen 0 1920x1080x24" "$here/../tests/bus/private-bus" -- \
  /usr/bin/python3 "$here/startup.py" --program "$program" --origin "$origin" --runs "$runs" \
  2>&1 | grep -v -E '^dbus-daemon|SpiRegistry'
