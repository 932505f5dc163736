#!/usr/bin/env bash
# Launch to first window behind a desktop portal that never answers: the
# program against a bare GTK window with one web view. Not a test: it prints.
#
# Usage: bench/portal.sh PROGRAM [RUNS]
#   PROGRAM  an ostrel-directory build
#   RUNS     starts per figure (default 5; the floor's take about 25 s each
#            behind the silent portal)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$(realpath "${1:?usage: portal.sh PROGRAM [RUNS]}")"
runs="${2:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046 # pkg-config prints several words on purpose
gcc -O2 -Wall -Wextra -o "$work/floor" "$here/floor/floor.c" $(pkg-config --cflags --libs gtk4 webkitgtk-6.0)
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 "$here/portal.py" \
  --ours "$program" --floor "$work/floor" --runs "$runs" 2>&1 | grep -v -E '^dbus-daemon|SpiRegistry'
