#!/usr/bin/env bash
# Installs what is missing, builds the shell against a loopback product
# origin and runs every test: unit, engine (WebKitGTK under Xvfb) and
# end-to-end (the real program with the demo product server).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc)
common=(
  -G Ninja
  -DOSTREL_PRODUCT_ORIGIN=http://127.0.0.1:47801
  -DOSTREL_TMS_ORIGIN=http://127.0.0.1:47802
  -DOSTREL_WERROR=ON
)

cmake -S . -B build/test "${common[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/test -j"$jobs"
ctest --test-dir build/test --output-on-failure -j"$jobs" -L 'unit|engine|e2e'

# The unit tests again, under ThreadSanitizer and against the release
# origins, so that the rules written for https product pages run as shipped.
cmake -S . -B build/tsan -G Ninja -DOSTREL_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DOSTREL_TSAN=ON
cmake --build build/tsan -j"$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -j"$jobs" -L unit
