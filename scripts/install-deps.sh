#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmarks
# need, on Debian 12 or 13. Safe to run again: it only asks apt for what is
# missing. With --list it prints the packages' names instead.
set -euo pipefail

# The fuzz targets need clang 16 or later (std::expected with the release's
# libstdc++); each release's newest clang is taken.
. /etc/os-release
# A real screen reader for the a11y.orca test on Debian 13 only, whose GTK
# puts the page on the accessibility bus; Orca's speech goes to
# speech-dispatcher's dummy module.
case ${VERSION_CODENAME:-} in
  bookworm) fuzz_clang=16 screen_reader=() ;;
  trixie) fuzz_clang=19 screen_reader=(orca speech-dispatcher) ;;
  *)
    echo "install-deps.sh: Debian 12 (bookworm) and 13 (trixie) are supported, not '${PRETTY_NAME:-this system}'" >&2
    exit 1
    ;;
esac

packages=(
  build-essential cmake ninja-build pkg-config git file
  clang-format "clang-$fuzz_clang" "libclang-rt-$fuzz_clang-dev"
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev nlohmann-json3-dev libspdlog-dev libfmt-dev
  libgtk-4-dev libwebkitgtk-6.0-dev libnotify-dev
  libcurl4-openssl-dev curl openssl
  xvfb xauth dbus dbus-x11 at-spi2-core libglib2.0-bin desktop-file-utils appstream libxtst-dev x11-utils openbox xdotool
  python3 python3-dbusmock python3-dbus python3-gi python3-pyatspi gir1.2-atspi-2.0
  imagemagick webp
  sway grim wtype wl-clipboard
  "${screen_reader[@]}"
  # The Debian 13 stage (scripts/debian13.sh): a root made and entered.
  mmdebstrap bubblewrap
)

if [ "${1:-}" = --list ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
