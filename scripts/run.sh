#!/usr/bin/env bash
# Installs what is missing, builds the shell against the demo product server
# on this machine (there is no network here) and starts both. Quit the shell
# (Ctrl+Q) to stop the server too.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

port=47801
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOSTREL_PRODUCT_ORIGIN=http://127.0.0.1:$port \
  -DOSTREL_TMS_ORIGIN=http://127.0.0.1:47802
cmake --build build/demo -j"$(nproc)"

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: run this from a desktop session, or under 'xvfb-run -a'." >&2
  exit 1
fi

/usr/bin/python3 demo/server.py "$port" &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
build/demo/shell/ostrel-directory "$@"
