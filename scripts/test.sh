#!/usr/bin/env bash
# Installs what is missing, builds the shell against a loopback product
# origin and runs every test: unit, engine (WebKitGTK under Xvfb),
# end-to-end (the real program with the demo product server) on X11, and the
# Wayland layer of the end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

# An empty /.flatpak-info outside a Flatpak sandbox (where the file is a
# mount with the sandbox's details) is what an earlier run of an old build
# left: GLib would take every process for a Flatpak's and the engine would
# run its pages without its sandbox. Every stage runs in the mode users have.
if [ -f /.flatpak-info ] && [ ! -s /.flatpak-info ] && ! mountpoint -q /.flatpak-info; then
  echo "removing an empty /.flatpak-info left by an earlier run: this is no Flatpak sandbox"
  rm -f /.flatpak-info || echo "it could not be removed: the stages below run in that other mode"
fi

jobs=$(nproc)

# The tests bind loopback ports of their own (the demo product server's
# among them): in a network namespace with only a loopback interface they
# meet nothing else on the machine, another test run included. Where none
# can be made, they run in the machine's and say so.
isolated() {
  if bwrap --dev-bind / / --unshare-net -- true 2>/dev/null; then
    bwrap --dev-bind / / --unshare-net --die-with-parent -- "$@"
  else
    echo "test.sh: no network namespace of their own: the tests share the machine's loopback ports" >&2
    "$@"
  fi
}
common=(
  -G Ninja
  -DOSTREL_PRODUCT_ORIGIN=http://127.0.0.1:47801
  -DOSTREL_TMS_ORIGIN=http://127.0.0.1:47802
  -DOSTREL_WERROR=ON
)

stage_started=$(date +%s)
cmake -S . -B build/test "${common[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/test -j"$jobs"
echo "build: $(( $(date +%s) - stage_started )) s"
stage_started=$(date +%s)
isolated ctest --test-dir build/test --output-on-failure -j"$jobs" -L 'unit|engine|e2e'
echo "unit, engine and e2e stage: $(( $(date +%s) - stage_started )) s"

# The end-to-end tests that matter most again on Wayland, each in a headless
# sway compositor of its own, at scale 1 and 2.
stage_started=$(date +%s)
isolated ctest --test-dir build/test --output-on-failure -L wayland
echo "wayland stage: $(( $(date +%s) - stage_started )) s"

# The unit tests again, under ThreadSanitizer and against the release
# origins, so that the rules written for https product pages run as shipped.
stage_started=$(date +%s)
cmake -S . -B build/tsan -G Ninja -DOSTREL_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DOSTREL_TSAN=ON
cmake --build build/tsan -j"$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -j"$jobs" -L unit
echo "thread sanitizer stage: $(( $(date +%s) - stage_started )) s"

# The fuzz targets, built with clang and run briefly from their kept corpora,
# so that the fuzz build cannot rot unnoticed (fuzz/run.sh runs them longer).
# The newest clang installed: install-deps.sh installs the release's own.
stage_started=$(date +%s)
fuzz_clang=$(compgen -c clang++- | grep -E '^clang\+\+-[0-9]+$' | sort -t- -k2 -n | tail -n1)
CC=${fuzz_clang/clang++/clang} CXX=$fuzz_clang cmake -S . -B build/fuzz -G Ninja -DOSTREL_WERROR=ON -DOSTREL_FUZZ=ON
cmake --build build/fuzz -j"$jobs" --target fuzzers
ctest --test-dir build/fuzz --output-on-failure -j"$jobs" -L fuzz
echo "fuzz stage: $(( $(date +%s) - stage_started )) s"

# The unit and engine tests again, under AddressSanitizer and
# UndefinedBehaviorSanitizer; the first report ends the test that made it.
# Leaks are looked for everywhere, except in what fontconfig and
# JavaScriptCore allocate once and keep for the life of the process
# (tests/sanitizers/lsan.supp), which the engine tests load. The engine
# tests keep what they load until the check (tests/sanitizers/keep_loaded.cpp).
stage_started=$(date +%s)
cmake -S . -B build/asan "${common[@]}" -DCMAKE_BUILD_TYPE=Debug -DOSTREL_ASAN=ON
cmake --build build/asan -j"$jobs"
sanitizer_options=halt_on_error=1:abort_on_error=1:print_stacktrace=1
export UBSAN_OPTIONS=$sanitizer_options
export ASAN_OPTIONS=$sanitizer_options:detect_leaks=1
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp
ctest --test-dir build/asan --output-on-failure -j"$jobs" -L unit
isolated ctest --test-dir build/asan --output-on-failure -R '^platform_engine\.'
echo "sanitizer stage: $(( $(date +%s) - stage_started )) s"
unset UBSAN_OPTIONS ASAN_OPTIONS LSAN_OPTIONS

# Debian 13 beside this Debian 12 machine: a root of it made from the same
# package archive (reused while its package list is unchanged), the tree
# built there with warnings as errors, the unit, engine, e2e (with a11y) and
# wayland tests run against its GTK and WebKitGTK, and its package installed
# into a clean root. Alone: ./scripts/debian13.sh
stage_started=$(date +%s)
./scripts/debian13.sh
echo "debian 13 stage: $(( $(date +%s) - stage_started )) s"
