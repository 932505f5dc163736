#!/usr/bin/env bash
# Start-up and memory of the program side by side with chromium --app,
# Epiphany and a bare WebKitGTK window (the floor). Not a test: it prints.
#
# Usage: bench/peers.sh [BUILD] [-- peers.py options]
#   BUILD  a Release build folder configured with a loopback product origin
#          (default build/bench: configured and built here with
#          OSTREL_PRODUCT_ORIGIN=http://127.0.0.1:47843 unless it exists)
#   options, passed on: --rounds N (default 10), --figures start,links,idle,deb,
#          --peers ours,chromium,epiphany,floor,floor-sw, --links N, --idle-seconds S,
#          --cpus LIST (every program on those processors only, e.g. 0,1)
# Examples: bench/peers.sh build/bench -- --rounds 3 --figures start
#           bench/peers.sh build/bench -- --rounds 10 --figures start --cpus 0,1
#           bench/peers.sh build/bench              (everything, about 15 minutes)
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="${1:-$root/build/bench}"
mkdir -p "$build" && build="$(cd "$build" && pwd)"
[ "$#" -gt 0 ] && shift
[ "${1:-}" = "--" ] && shift

# The peers are only for this comparison, so they are installed here and
# nowhere else, and only those the run starts.
peers="ours,chromium,epiphany,floor,floor-sw"
cpus=""
for ((i = 1; i < $#; i++)); do
  case "${!i}" in
    --peers) j=$((i + 1)) && peers="${!j}" ;;
    --cpus) j=$((i + 1)) && cpus="${!j}" ;;
  esac
done
missing=()
[[ ",$peers," != *,chromium,* ]] || command -v chromium >/dev/null || missing+=(chromium)
[[ ",$peers," != *,epiphany,* ]] || command -v epiphany >/dev/null || missing+=(epiphany-browser)
if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing ${missing[*]}"
  apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null || echo "could not install ${missing[*]}"
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DOSTREL_PRODUCT_ORIGIN=http://127.0.0.1:47843 -DOSTREL_TMS_ORIGIN=http://127.0.0.1:47844 >/dev/null
fi
cmake --build "$build" --target ostrel-directory >/dev/null || { echo "the build failed"; exit 0; }
origin="$(sed -n 's/^OSTREL_PRODUCT_ORIGIN:STRING=//p' "$build/CMakeCache.txt")"

floor="$build/bench-floor"
# shellcheck disable=SC2046 # pkg-config prints several words on purpose
gcc -O2 -Wall -Wextra -o "$floor" "$here/floor/floor.c" $(pkg-config --cflags --libs gtk4 webkitgtk-6.0) ||
  { echo "the floor window did not build"; exit 0; }

deb=()
if packed="$(cd "$build" && cpack -G DEB -B "$build/bench-package" 2>&1)"; then
  deb=(--deb "$(ls "$build"/bench-package/*.deb | head -n1)")
else
  echo "no package: $(echo "$packed" | tail -n1)"
fi

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; programs on ${cpus:-all of them}"
echo "versions: $(chromium --version 2>/dev/null | head -n1); $(epiphany --version 2>/dev/null); WebKitGTK $(pkg-config --modversion webkitgtk-6.0); GTK $(pkg-config --modversion gtk4)"
/usr/bin/python3 "$here/peers.py" --ours "$build/shell/ostrel-directory" --origin "$origin" \
  --floor "$floor" "${deb[@]}" "$@"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit 0
