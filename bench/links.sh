#!/usr/bin/env bash
# Link latency of the running program: `gio open` and a second launch, each
# to the product server's request. Not a test: it prints.
#
# Usage: bench/links.sh BUILD [LINKS]
#   BUILD  a build folder configured with loopback product and TMS origins
#   LINKS  how many links to time per way (default 21)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: links.sh BUILD [LINKS]}" && pwd)"
links="${2:-21}"
setting() { sed -n "s/^$1:STRING=//p" "$build/CMakeCache.txt"; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 "$here/links.py" \
  --program "$build/shell/ostrel-directory" --origin "$(setting OSTREL_PRODUCT_ORIGIN)" \
  --tms-origin "$(setting OSTREL_TMS_ORIGIN)" --demo-server "$here/../demo/server.py" \
  --work "$work" --build "$build" --links "$links" 2>&1 | grep -v -E '^dbus-daemon|SpiRegistry'
