#!/usr/bin/env bash
# By hand, not a test: what the screen reader Orca says over the offline
# screen, Try again and the product page, read from its debug log. Needs
# orca and speech-dispatcher (nothing is heard: its dummy module plays into
# ALSA's null device), and GTK 4.14 or later for page content; in the
# Debian 13 root, for instance:
#   scripts/debian13.sh run apt-get install -y --no-install-recommends orca speech-dispatcher
#   scripts/debian13.sh run --isolated tests/a11y/orca/run.sh build/debian13/shell/ostrel-directory /tmp/orca-out
# The program must be built for http://127.0.0.1:47801. Prints, per step,
# what Orca spoke and where it put its focus; OUT keeps the log and
# screenshots.
set -euo pipefail
[ "$#" -eq 2 ] || { echo "usage: $0 PROGRAM OUT" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
program=$(realpath "$1")
out=$2
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
xvfb-run -a -s "-screen 0 1920x1080x24" "$repo/tests/bus/private-bus" -- \
  /usr/bin/python3 -u "$here/driver.py" "$program" "$repo/demo/server.py" "$out" 2>&1 |
  tee "$out/driver.txt"
/usr/bin/python3 "$here/extract.py" "$out" | tee "$out/spoken.txt"
