#!/usr/bin/env bash
# The a11y.orca test: what the screen reader Orca says over the offline
# screen, Try again, a link to a second page, Back, Reload and a launch with
# the product reachable, asserted from its debug log (driver.py says what is
# asserted). Needs orca and speech-dispatcher (install-deps.sh installs them
# on Debian 13; nothing is heard: the dummy module plays into ALSA's null
# device) and GTK 4.14 or later, which puts the page on the accessibility
# bus. The program must be built for http://127.0.0.1:47801. Prints, per
# step, what Orca spoke and where it put its focus; OUT keeps the log.
#
#   tests/a11y/orca/run.sh PROGRAM OUT
set -euo pipefail
[ "$#" -eq 2 ] || { echo "usage: $0 PROGRAM OUT" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
program=$(realpath "$1")
out=$2
command -v orca >/dev/null || { echo "FAIL orca: no orca here; scripts/install-deps.sh installs it" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
status=0
xvfb-run -a -s "-screen 0 1920x1080x24" "$repo/tests/bus/private-bus" -- \
  /usr/bin/python3 -u "$here/driver.py" "$program" "$repo/demo/server.py" "$out" || status=$?
/usr/bin/python3 "$here/extract.py" "$out" >"$out/spoken.txt"
sed -E "s/ \{'established'.*//" "$out/spoken.txt"
exit "$status"
