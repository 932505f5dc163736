#!/usr/bin/env bash
# Debian 13 beside the Debian 12 machine: a Debian 13 root made from the
# package archive this machine's apt already uses, entered with bwrap so that
# nothing stays mounted once a command in it ends.
#
#   scripts/debian13.sh            the Debian 13 test stage: builds build/debian13
#                                  in the root with warnings as errors, runs the
#                                  unit, engine, e2e (with a11y) and wayland
#                                  tests there, and installs its Debian package
#                                  into a clean Debian 13 root and starts it
#   scripts/debian13.sh root       makes the root, or reuses the one made before
#                                  while its package list is unchanged
#   scripts/debian13.sh package    the package check alone, on build/debian13
#   scripts/debian13.sh run CMD…   runs CMD in the root, in the current folder
#                                  (which must lie in the repository)
#   scripts/debian13.sh run --isolated CMD…
#                                  the same in a network namespace of its own
#                                  with only a loopback interface
#
# The root lives in build/roots/debian13 (OSTREL_DEBIAN13_ROOT moves it).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
root=${OSTREL_DEBIAN13_ROOT:-$repo/build/roots/debian13}
suite=trixie

# The archive URIs of apt's sources on this machine: the main archive, and the
# security archive if there is one (the URI whose suites end in -security).
archive_uris() {
  local file
  {
    for file in /etc/apt/sources.list.d/*.sources; do
      [ -e "$file" ] || continue
      # One deb822 stanza per paragraph; print "URI SUITE" pairs of deb stanzas.
      awk 'BEGIN { RS = ""; FS = "\n" }
        {
          types = ""; uris = ""; suites = ""; enabled = "yes"
          for (i = 1; i <= NF; i++) {
            if ($i ~ /^#/) continue
            split($i, kv, ":"); key = tolower(kv[1]); value = substr($i, length(kv[1]) + 2)
            gsub(/^[ \t]+|[ \t]+$/, "", value)
            if (key == "types") types = value
            else if (key == "uris") uris = value
            else if (key == "suites") suites = value
            else if (key == "enabled") enabled = tolower(value)
          }
          if (enabled == "no" || (" " types " ") !~ / deb /) next
          n = split(uris, u, /[ \t]+/); m = split(suites, s, /[ \t]+/)
          for (a = 1; a <= n; a++) for (b = 1; b <= m; b++) print u[a], s[b]
        }' "$file"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -e "$file" ] || continue
      # deb [options] URI SUITE COMPONENTS…
      sed -E -n 's/^[[:space:]]*deb[[:space:]]+(\[[^]]*\][[:space:]]+)?([^[:space:]]+)[[:space:]]+([^[:space:]]+).*/\2 \3/p' "$file"
    done
  } | sort -u
}

mirror_lines() {
  local main='' security='' uri name
  while read -r uri name; do
    case $name in
      *-security) [ -n "$security" ] || security=$uri ;;
      *) [ -n "$main" ] || main=$uri ;;
    esac
  done < <(archive_uris)
  if [ -z "$main" ]; then
    echo "debian13.sh: found no Debian archive in apt's sources" >&2
    return 1
  fi
  echo "deb $main $suite main"
  echo "deb $main $suite-updates main"
  if [ -n "$security" ]; then
    echo "deb $security $suite-security main"
  fi
}

# The archive and release the root is made from; with the packages it was
# given (install-deps.sh --list, run in the root), what decides whether a
# root made before can be reused.
root_recipe() {
  mirror_lines
  echo "$suite apt"
}

root_packages() {
  (cd "$repo" && enter ./scripts/install-deps.sh --list)
}

# Runs a command in the root. Binds the repository at its own path, gives the
# root a fresh /proc (the host's /proc would keep WebKit's own sandbox from
# starting), /dev, /tmp and /run, a /dev/shm that anyone may write to (as on
# a desktop; sway, running as nobody, allocates its output buffers there)
# and the host's name servers. "--bind FROM TO" binds one folder more.
enter() {
  local network=(--share-net)
  local extra=()
  if [ "${1:-}" = --isolated ]; then
    network=(--unshare-net)
    shift
  fi
  if [ "${1:-}" = --bind ]; then
    extra=(--bind "$2" "$3")
    shift 3
  fi
  local args=(
    --bind "$root" /
    --proc /proc
    --dev /dev
    --perms 1777 --tmpfs /dev/shm
    --ro-bind /sys /sys
    --perms 1777 --tmpfs /tmp
    --tmpfs /run
    --bind "$repo" "$repo"
    --unshare-pid --unshare-ipc --unshare-uts
    "${network[@]}"
    --die-with-parent
    --cap-add ALL
    --chdir "$PWD"
    --clearenv
    --setenv PATH /usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
    --setenv HOME /root
    --setenv LANG C.UTF-8
    --setenv TERM "${TERM:-dumb}"
  )
  if [ -e /etc/resolv.conf ]; then
    args+=(--ro-bind /etc/resolv.conf /etc/resolv.conf)
  fi
  if [ -n "${CI:-}" ]; then
    args+=(--setenv CI "$CI")
  fi
  bwrap "${args[@]}" "${extra[@]}" -- "$@"
}

# A bare Debian 13 root in FOLDER, from the archive apt already uses.
bootstrap() {
  local mirrors=()
  mapfile -t mirrors < <(mirror_lines)
  mmdebstrap --variant=apt --quiet "$suite" "$1" "${mirrors[@]}"
  # The host's name servers are bound over this file while the root is entered.
  rm -f "$1/etc/resolv.conf"
  touch "$1/etc/resolv.conf"
  # The repository's path, so that it can be bound into the root.
  mkdir -p "$1$repo"
  # The root is thrown away rather than repaired: dpkg need not sync each file.
  echo force-unsafe-io >"$1/etc/dpkg/dpkg.cfg.d/unsafe-io"
}

make_root() {
  local recipe
  recipe=$(root_recipe)
  if [ -x "$root/usr/bin/apt-get" ] && [ -f "$root.recipe" ] &&
    [ "$(cat "$root.recipe")" = "$recipe" ] && [ "$(root_packages)" = "$(cat "$root.packages")" ]; then
    echo "Debian 13 root: reusing $root"
    return
  fi
  command -v mmdebstrap >/dev/null || { echo "debian13.sh: needs mmdebstrap" >&2; return 1; }
  command -v bwrap >/dev/null || { echo "debian13.sh: needs bwrap" >&2; return 1; }
  local started fresh=$root.new
  started=$(date +%s)
  rm -rf "$fresh" "$root.recipe" "$root.packages"
  mkdir -p "$(dirname "$root")"
  bootstrap "$fresh"
  local previous=$root
  root=$fresh
  (cd "$repo" && enter ./scripts/install-deps.sh)
  root_packages >"$fresh.packages"
  root=$previous
  rm -rf "$root"
  mv "$fresh" "$root"
  mv "$fresh.packages" "$root.packages"
  echo "$recipe" >"$root.recipe"
  echo "Debian 13 root: made in $(($(date +%s) - started)) s, $(du -sh "$root" | cut -f1) in $root"
}

# The Debian package built in the root, installed with apt into a clean
# Debian 13 root that holds nothing else (its dependencies come from what
# the binary links, so they are the release's own): it must register the
# ostrel scheme and start. The clean root takes the packages the build root
# already fetched, and goes afterwards.
check_package() {
  local clean=$root-clean deb
  rm -rf "$clean" build/debian13/package
  enter cpack -G DEB --config build/debian13/CPackConfig.cmake -B build/debian13/package >/dev/null
  deb=$(ls build/debian13/package/*.deb)
  bootstrap "$clean"
  local build_root=$root status=0
  root=$clean
  enter --bind "$build_root/var/cache/apt/archives" /var/cache/apt/archives sh -euc '
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # With what it recommends: desktop-file-utils, whose database names the
    # handler of ostrel: links (GIO reads the scheme from there).
    apt-get install -y -qq --no-install-recommends "./$1" desktop-file-utils >/dev/null
    # What the check itself uses: gio to ask for the handler, a display and
    # a session bus to start the program in.
    apt-get install -y -qq --no-install-recommends libglib2.0-bin xvfb xauth dbus >/dev/null
    handler=$(gio mime x-scheme-handler/ostrel 2>&1) || true
    echo "$handler"
    case $handler in
      *"Default application for "*"x-scheme-handler/ostrel"*": com.ostrel.directory.desktop"*) ;;
      *) echo "the package does not register ostrel: links" >&2; exit 1 ;;
    esac
    ostrel-directory --version
    # Started on a display of its own, the program is still running after
    # eight seconds, on a session bus made from the test configuration,
    # which can start the accessibility bus and nothing the root has
    # installed.
    export HOME=/tmp/home
    mkdir -p "$HOME"
    status=0
    timeout 8 xvfb-run -a "$2/tests/bus/private-bus" -- ostrel-directory || status=$?
    [ "$status" -eq 124 ] || { echo "ostrel-directory ended with status $status" >&2; exit 1; }
    echo "PASS: $1 installed, registered for ostrel: links and started"
  ' sh "$deb" "$repo" || status=$?
  root=$build_root
  rm -rf "$clean"
  return "$status"
}

run_stage() {
  local started step
  started=$(date +%s)
  make_root
  echo "debian13 root: $(($(date +%s) - started)) s"
  cd "$repo"
  step=$(date +%s)
  enter cmake -S . -B build/debian13 -G Ninja \
    -DOSTREL_PRODUCT_ORIGIN=http://127.0.0.1:47801 \
    -DOSTREL_TMS_ORIGIN=http://127.0.0.1:47802 \
    -DOSTREL_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
  enter cmake --build build/debian13 -j"$(nproc)"
  echo "debian13 build: $(($(date +%s) - step)) s"
  # An empty /.flatpak-info in the root, left by an earlier run whose
  # program met no session bus, would switch GLib into Flatpak mode and
  # WebKit's sandbox off for every test after it.
  if [ -f "$root/.flatpak-info" ] && [ ! -s "$root/.flatpak-info" ]; then
    rm -f "$root/.flatpak-info"
  fi
  # The tests bind loopback ports of their own: a network namespace keeps
  # them from meeting anything else on the machine.
  step=$(date +%s)
  enter --isolated ctest --test-dir build/debian13 --output-on-failure -j"$(nproc)" -L 'unit|engine|e2e'
  echo "debian13 unit, engine and e2e: $(($(date +%s) - step)) s"
  step=$(date +%s)
  enter --isolated ctest --test-dir build/debian13 --output-on-failure -L wayland
  echo "debian13 wayland: $(($(date +%s) - step)) s"
  step=$(date +%s)
  check_package
  echo "debian13 package: $(($(date +%s) - step)) s"
  echo "debian13 stage: $(($(date +%s) - started)) s"
}

case ${1:-test} in
  test) run_stage ;;
  root) make_root ;;
  package) cd "$repo" && check_package ;;
  run)
    shift
    case $PWD/ in
      "$repo"/*) ;;
      *) echo "debian13.sh: run it from inside $repo" >&2; exit 1 ;;
    esac
    [ -x "$root/usr/bin/apt-get" ] || make_root >&2
    enter "$@"
    ;;
  *)
    echo "usage: $0 [test | root | package | run [--isolated] CMD...]" >&2
    exit 2
    ;;
esac
