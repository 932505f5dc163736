#!/usr/bin/env python3
"""Turns shell/manifest.json into what the build and the packages need.

Writes, for one product origin:
  <bootstrap-out>/          the packaged boot page files as they are served,
                            with @OSTREL_PRODUCT_ORIGIN@ filled in
  <out>/app_manifest.cpp    ostrel::app_manifest(): every manifest value, the
                            content security policy, the script hashes, the
                            packaged files and the default window icon
  <out>/<bundle id>.desktop  the desktop entry, named by the application id so
                            that the desktop can activate the program over
                            the session bus
  <out>/<bundle id>.service.in  the session bus's service file, with
                            @OSTREL_INSTALL_BINDIR@ left for the install step
  <out>/<bundle id>.metainfo.xml, <out>/Info.plist
  <out>/ostrel/shell_kind.hpp  the shell-kind word (the asset scheme) for the shell
  <out>/bridge_script.cpp   with --bridge-script: the bridge script's text, with
                            the shell-kind word and the command entry's name
                            (--command-entry) written in, as
                            ostrel::bridge_script_template()

Only the Python standard library is used, so the build needs nothing more.
"""

import argparse
import base64
import hashlib
import json
import struct
import sys
import zlib
from pathlib import Path
from xml.sax.saxutils import escape

ORIGIN_PLACEHOLDER = "{product_origin}"
BOOT_PLACEHOLDER = "@OSTREL_PRODUCT_ORIGIN@"
# Written in by the build; the other two are filled in by the shell at each
# window creation and must reach it untouched, once each.
SHELL_KIND_PLACEHOLDER = '"@OSTREL_SHELL_KIND@"'
COMMAND_ENTRY_PLACEHOLDER = '"@OSTREL_COMMAND_ENTRY@"'
BRIDGE_RUNTIME_PLACEHOLDERS = ('"__OSTREL_ORIGIN__"', '"__OSTREL_PLATFORM__"')

MIME_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".css": "text/css",
    ".js": "text/javascript",
    ".json": "application/json",
    ".svg": "image/svg+xml",
    ".webp": "image/webp",
    ".png": "image/png",
    ".ico": "image/vnd.microsoft.icon",
    ".txt": "text/plain; charset=utf-8",
    ".woff2": "font/woff2",
}
TEXT_SUFFIXES = {".html", ".css", ".js", ".json", ".svg", ".txt"}


class ManifestError(Exception):
    pass


def fill_origin(value, origin):
    """Replaces the origin placeholder in every string of a JSON value."""
    if isinstance(value, str):
        return value.replace(ORIGIN_PLACEHOLDER, origin)
    if isinstance(value, list):
        return [fill_origin(v, origin) for v in value]
    if isinstance(value, dict):
        return {k: fill_origin(v, origin) for k, v in value.items()}
    return value


def script_hash(data):
    """The content-security-policy source for a script: 'sha256-<base64>'."""
    return "'sha256-" + base64.b64encode(hashlib.sha256(data).digest()).decode() + "'"


def decode_png_rgba(data):
    """Pixels of an 8-bit RGBA, non-interlaced PNG, as (width, height, bytes)."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ManifestError("the window icon is not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos : pos + 4])
        kind, body = data[pos + 4 : pos + 8], data[pos + 8 : pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    if header is None:
        raise ManifestError("the window icon has no PNG header")
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 6, 0):
        raise ManifestError("the window icon must be 8-bit RGBA without interlacing")
    raw = zlib.decompress(idat)
    stride = width * 4
    pixels = bytearray()
    previous = bytearray(stride)
    for row in range(height):
        start = row * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1 : start + 1 + stride])
        # Undo the row filter (PNG specification, section 9).
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = previous[i]
            c = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
            elif kind != 0:
                raise ManifestError(f"the window icon uses the unknown PNG filter {kind}")
        pixels += line
        previous = line
    return width, height, bytes(pixels)


def cpp_string(text):
    """A C++ string literal for ASCII or UTF-8 text."""
    return cpp_bytes(text.encode())


def cpp_bytes(data, width=96):
    """Adjacent C++ string literals holding `data`, split into lines.

    Printable ASCII passes through and every other byte is a three-digit octal
    escape, which can never swallow the character after it.
    """
    pieces, line = [], ""
    for byte in data:
        char = chr(byte)
        if char in '"\\' or char == "?":
            piece = "\\" + char
        elif 0x20 <= byte < 0x7F:
            piece = char
        else:
            piece = f"\\{byte:03o}"
        line += piece
        if len(line) >= width:
            pieces.append('"' + line + '"')
            line = ""
    if line or not pieces:
        pieces.append('"' + line + '"')
    return "\n    ".join(pieces)


def string_vector(values):
    return "{" + ", ".join(cpp_string(v) for v in values) + "}"


def generate_cpp(m, assets, hashes, icon_rgba):
    ident, package, security = m["identity"], m["package"], m["security"]
    out = [
        "// Generated by tools/gen_manifest.py from shell/manifest.json; edit those instead.",
        '#include "platform/manifest.hpp"',
        "",
        "namespace ostrel {",
        "",
        "const platform::Manifest& app_manifest();",
        "",
        "namespace {",
        "",
    ]
    for index, (path, _, data) in enumerate(assets):
        out.append(f"// {path}")
        out.append(f"const unsigned char asset_{index}[] =\n    {cpp_bytes(data)};")
        out.append("")
    out.append(f"const unsigned char window_icon[] =\n    {cpp_bytes(icon_rgba)};")
    out += ["", "}  // namespace", ""]

    capabilities = []
    for cap in security["capabilities"]:
        capabilities.append(
            "{"
            + f".identifier = {cpp_string(cap['identifier'])}, "
            + f".windows = {string_vector(cap['windows'])}, "
            + f".packaged_pages = {'true' if cap['packaged_pages'] else 'false'}, "
            + f".url_patterns = {string_vector(cap['url_patterns'])}, "
            + f".permissions = {string_vector(cap['permissions'])}"
            + "}"
        )
    csp = ",\n             ".join(
        "{" + cpp_string(k) + ", " + cpp_string(v) + "}" for k, v in security["csp"]
    )
    asset_list = ",\n          ".join(
        f"{{{cpp_string(path)}, {cpp_string(mime)}, {{asset_{i}, {len(data)}}}}}"
        for i, (path, mime, data) in enumerate(assets)
    )
    out += [
        "const platform::Manifest& app_manifest() {",
        "  static const platform::Manifest manifest{",
        f"      .product_name = {cpp_string(ident['product_name'])},",
        f"      .executable = {cpp_string(ident['executable'])},",
        f"      .version = {cpp_string(ident['version'])},",
        f"      .bundle_id = {cpp_string(ident['bundle_id'])},",
        f"      .authors = {cpp_string(package['authors'])},",
        f"      .description = {cpp_string(package['description'])},",
        f"      .package_name = {cpp_string(package['package_name'])},",
        f"      .csp = {{{csp}}},",
        f"      .script_hashes = {string_vector(hashes)},",
        f"      .capabilities = {{{', '.join(capabilities)}}},",
        f"      .deep_link_schemes = {string_vector(m['deep_link']['desktop_schemes'])},",
        f"      .asset_scheme = {cpp_string(m['asset_scheme'])},",
        f"      .assets = {{{asset_list}}},",
        f"      .default_window_icon_rgba = {{window_icon, {len(icon_rgba)}}},",
        "  };",
        "  return manifest;",
        "}",
        "",
        "}  // namespace ostrel",
        "",
    ]
    return "\n".join(out)


def generate_shell_kind(m):
    return "\n".join([
        "// Generated by tools/gen_manifest.py from shell/manifest.json; edit that instead.",
        "#pragma once",
        "",
        "#include <string_view>",
        "",
        "namespace ostrel {",
        "",
        "// The word that names this kind of shell; it is also the asset scheme that",
        "// serves the packaged boot page.",
        f"inline constexpr std::string_view kShellKind = {cpp_string(m['asset_scheme'])};",
        "",
        "}  // namespace ostrel",
        "",
    ])


def generate_bridge_script(m, script, command_entry):
    """The bridge script with the shell-kind word and the command entry's name written in,
    as C++."""
    for placeholder in (SHELL_KIND_PLACEHOLDER, COMMAND_ENTRY_PLACEHOLDER,
                        *BRIDGE_RUNTIME_PLACEHOLDERS):
        if script.count(placeholder) != 1:
            raise ManifestError(f"the bridge script must hold {placeholder} exactly once")
    script = script.replace(SHELL_KIND_PLACEHOLDER, json.dumps(m["asset_scheme"]))
    script = script.replace(COMMAND_ENTRY_PLACEHOLDER, json.dumps(command_entry))
    return "\n".join([
        "// Generated by tools/gen_manifest.py from shell/src/bridge.js; edit that instead.",
        "#include <string_view>",
        "",
        "namespace ostrel {",
        "",
        "std::string_view bridge_script_template();",
        "",
        "std::string_view bridge_script_template() {",
        f"  static constexpr std::string_view script =\n    {cpp_string(script)};",
        "  return script;",
        "}",
        "",
        "}  // namespace ostrel",
        "",
    ])


def generate_desktop(m):
    ident, linux = m["identity"], m["packaging"]["linux"]
    schemes = "".join(f"x-scheme-handler/{s};" for s in m["deep_link"]["desktop_schemes"])
    return "\n".join(
        [
            "[Desktop Entry]",
            "Type=Application",
            "Version=1.4",
            f"Name={ident['product_name']}",
            f"Comment={m['package']['description']}",
            f"Exec={ident['executable']} %u",
            # The desktop opens links in the running copy over the session
            # bus, or starts the program through its service file.
            "DBusActivatable=true",
            f"Icon={ident['executable']}",
            "Terminal=false",
            f"Categories={''.join(c + ';' for c in linux['desktop_categories'])}",
            f"MimeType={schemes}",
            "StartupNotify=true",
            # GTK names the windows after the application id, the bundle id.
            f"StartupWMClass={ident['bundle_id']}",
            "",
        ]
    )


def generate_service(m):
    ident = m["identity"]
    return "\n".join(
        [
            "[D-BUS Service]",
            f"Name={ident['bundle_id']}",
            f"Exec=@OSTREL_INSTALL_BINDIR@/{ident['executable']} --gapplication-service",
            "",
        ]
    )


def generate_metainfo(m):
    ident, linux = m["identity"], m["packaging"]["linux"]
    e = escape
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<component type="desktop-application">
  <id>{e(ident['bundle_id'])}</id>
  <metadata_license>CC0-1.0</metadata_license>
  <project_license>{e(linux['license'])}</project_license>
  <name>{e(ident['product_name'])}</name>
  <summary>{e(linux['summary'])}</summary>
  <description>
    <p>{e(linux['about'])}</p>
  </description>
  <developer_name>{e(linux['developer'])}</developer_name>
  <url type="homepage">{e(linux['homepage'])}</url>
  <launchable type="desktop-id">{e(ident['bundle_id'])}.desktop</launchable>
  <provides>
    <binary>{e(ident['executable'])}</binary>
  </provides>
  <content_rating type="oars-1.1"/>
  <releases>
    <release version="{e(ident['version'])}" date="{e(linux['release_date'])}"/>
  </releases>
</component>
"""


def generate_plist(m):
    ident, e = m["identity"], escape
    schemes = "\n".join(
        f"        <string>{e(s)}</string>" for s in m["deep_link"]["desktop_schemes"]
    )
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key>
  <string>{e(ident['bundle_id'])}</string>
  <key>CFBundleName</key>
  <string>{e(ident['product_name'])}</string>
  <key>CFBundleDisplayName</key>
  <string>{e(ident['product_name'])}</string>
  <key>CFBundleExecutable</key>
  <string>{e(ident['executable'])}</string>
  <key>CFBundleIconFile</key>
  <string>icon.icns</string>
  <key>CFBundlePackageType</key>
  <string>APPL</string>
  <key>CFBundleVersion</key>
  <string>{e(ident['version'])}</string>
  <key>CFBundleShortVersionString</key>
  <string>{e(ident['version'])}</string>
  <key>LSMinimumSystemVersion</key>
  <string>{e(m['packaging']['macos_minimum_version'])}</string>
  <key>NSHighResolutionCapable</key>
  <true/>
  <key>CFBundleURLTypes</key>
  <array>
    <dict>
      <key>CFBundleURLName</key>
      <string>{e(ident['bundle_id'])}</string>
      <key>CFBundleURLSchemes</key>
      <array>
{schemes}
      </array>
    </dict>
  </array>
</dict>
</plist>
"""


def load_assets(m, bootstrap, origin):
    """The packaged files as served: (path, mime type, bytes), in manifest order."""
    assets = []
    for name in m["packaging"]["files"]:
        source = bootstrap / name
        if not source.is_file():
            raise ManifestError(f"packaged file {source} is missing")
        data = source.read_bytes()
        suffix = source.suffix.lower()
        if suffix in TEXT_SUFFIXES:
            data = data.replace(BOOT_PLACEHOLDER.encode(), origin.encode())
        assets.append(("/" + name, MIME_TYPES.get(suffix, "application/octet-stream"), data))
    return assets


def check(m):
    ident, package = m["identity"], m["package"]
    if (package["name"], package["version"]) != (ident["product_name"], ident["version"]):
        raise ManifestError("package name and version must equal the product name and version")
    if m["windows"]:
        raise ManifestError("the manifest declares no windows; the shell creates them")


def write_if_changed(path, data):
    """Writes only changed files, so an unchanged output does not rebuild."""
    if isinstance(data, str):
        data = data.encode()
    if not path.exists() or path.read_bytes() != data:
        path.write_bytes(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--manifest", type=Path, required=True)
    parser.add_argument("--product-origin", required=True)
    parser.add_argument("--bootstrap", type=Path, help="boot page folder (default: the manifest's)")
    parser.add_argument("--bootstrap-out", type=Path, required=True)
    parser.add_argument("--out", type=Path, required=True)
    parser.add_argument("--bridge-script", type=Path, help="the bridge script to compile in")
    parser.add_argument("--command-entry", default="",
                        help="the platform's command entry name, written into the bridge script")
    args = parser.parse_args()

    try:
        m = fill_origin(json.loads(args.manifest.read_text()), args.product_origin)
        check(m)
        shell_dir = args.manifest.parent
        bootstrap = args.bootstrap or (shell_dir / m["packaging"]["frontend"])
        assets = load_assets(m, bootstrap, args.product_origin)
        hashes = [script_hash(data) for path, _, data in assets if path.endswith(".js")]
        icon_file = shell_dir / m["packaging"]["default_window_icon"]
        width, height, icon = decode_png_rgba(icon_file.read_bytes())
        if (width, height) != (32, 32):
            raise ManifestError(f"the default window icon must be 32x32, not {width}x{height}")
        if not m["asset_scheme"].isascii() or not m["asset_scheme"].isalpha() or \
                not m["asset_scheme"].islower():
            raise ManifestError("the asset scheme, the shell-kind word, must be one lowercase "
                                "ASCII word")
        bridge = None
        if args.bridge_script:
            if not args.command_entry:
                raise ManifestError("--bridge-script needs --command-entry")
            bridge = generate_bridge_script(m, args.bridge_script.read_text(), args.command_entry)
    except (ManifestError, OSError, KeyError, ValueError) as error:
        print(f"gen_manifest: {error}", file=sys.stderr)
        return 1

    args.bootstrap_out.mkdir(parents=True, exist_ok=True)
    args.out.mkdir(parents=True, exist_ok=True)
    for path, _, data in assets:
        write_if_changed(args.bootstrap_out / path.lstrip("/"), data)
    executable, bundle_id = m["identity"]["executable"], m["identity"]["bundle_id"]
    write_if_changed(args.out / "app_manifest.cpp", generate_cpp(m, assets, hashes, icon))
    write_if_changed(args.out / f"{bundle_id}.desktop", generate_desktop(m))
    write_if_changed(args.out / f"{bundle_id}.service.in", generate_service(m))
    write_if_changed(args.out / f"{bundle_id}.metainfo.xml", generate_metainfo(m))
    write_if_changed(args.out / "Info.plist", generate_plist(m))
    (args.out / "ostrel").mkdir(exist_ok=True)
    write_if_changed(args.out / "ostrel" / "shell_kind.hpp", generate_shell_kind(m))
    if bridge is not None:
        write_if_changed(args.out / "bridge_script.cpp", bridge)
    return 0


if __name__ == "__main__":
    sys.exit(main())
