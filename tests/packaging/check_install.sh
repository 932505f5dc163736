#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop sees:
# a valid desktop entry that the desktop database names as the handler of
# ostrel: links, the icons and the metainfo; then builds the Debian package
# and reads it back.
# Usage: check_install.sh <build folder>
set -euo pipefail

build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/usr

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ -x "$build/shell/ostrel-directory" ] || [ -x "$build/ostrel-directory" ] ||
  fail "ostrel-directory is not built in $build"

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/ostrel-directory \
  share/applications/com.ostrel.directory.desktop \
  share/metainfo/com.ostrel.directory.metainfo.xml \
  share/dbus-1/services/com.ostrel.directory.service \
  share/icons/hicolor/32x32/apps/ostrel-directory.png \
  share/icons/hicolor/128x128/apps/ostrel-directory.png \
  share/icons/hicolor/256x256/apps/ostrel-directory.png; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
for size in 32 128 256; do
  file "$prefix/share/icons/hicolor/${size}x${size}/apps/ostrel-directory.png" |
    grep -q "$size x $size" || fail "the ${size}x${size} icon has another size"
done

desktop-file-validate "$prefix/share/applications/com.ostrel.directory.desktop" |
  { grep -v ': hint: ' || true; }
desktop-file-validate "$prefix/share/applications/com.ostrel.directory.desktop" >/dev/null ||
  fail "desktop-file-validate rejects the desktop entry"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$prefix/share/metainfo/com.ostrel.directory.metainfo.xml" \
    >/dev/null || fail "appstreamcli rejects the metainfo"
fi

# The session bus starts the installed program as a service.
grep -qx "Exec=$prefix/bin/ostrel-directory --gapplication-service" \
  "$prefix/share/dbus-1/services/com.ostrel.directory.service" ||
  fail "the service file does not start the installed program"
grep -qx "DBusActivatable=true" "$prefix/share/applications/com.ostrel.directory.desktop" ||
  fail "the desktop entry is not D-Bus activatable"

# A private XDG world holding only our prefix: the scheme's default handler
# must be our desktop entry. GIO only offers entries whose Exec is on PATH.
update-desktop-database "$prefix/share/applications"
mkdir -p "$work/config" "$work/no-data"
handler=$(PATH="$prefix/bin:$PATH" XDG_DATA_HOME="$prefix/share" \
  XDG_CONFIG_HOME="$work/config" XDG_DATA_DIRS="$work/no-data" \
  gio mime x-scheme-handler/ostrel)
echo "$handler"
grep -q 'Default application for .x-scheme-handler/ostrel.: com.ostrel.directory.desktop' \
  <<<"$handler" || fail "gio does not name com.ostrel.directory.desktop for ostrel: links"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >/dev/null
deb=$(ls "$work"/deb/*.deb)
info=$(dpkg-deb --info "$deb")
echo "$info"
grep -q '^ Package: ostrel-directory$' <<<"$info" || fail "package name"
grep -q '^ Version: 0.1.2$' <<<"$info" || fail "package version"
grep -q '^ Depends: .*libc6' <<<"$info" || fail "no shared-library dependencies"
contents=$(dpkg-deb --contents "$deb")
for file in ./usr/bin/ostrel-directory \
  ./usr/share/applications/com.ostrel.directory.desktop \
  ./usr/share/metainfo/com.ostrel.directory.metainfo.xml \
  ./usr/share/dbus-1/services/com.ostrel.directory.service \
  ./usr/share/icons/hicolor/256x256/apps/ostrel-directory.png; do
  grep -q " $file\$" <<<"$contents" || fail "$file is not in the package"
done
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/dbus-1/services/com.ostrel.directory.service |
  grep -qx "Exec=/usr/bin/ostrel-directory --gapplication-service" ||
  fail "the packaged service file does not start /usr/bin/ostrel-directory"
for script in postinst postrm; do
  dpkg-deb --info "$deb" "$script" | grep -q 'update-desktop-database' ||
    fail "$script does not refresh the desktop database"
done
echo "PASS: $(basename "$deb")"
