#!/usr/bin/env python3
"""Tests of tools/gen_manifest.py: what it writes for a product origin, and
how it refuses a broken manifest.

Usage: test_gen_manifest.py <repository root>
"""

import base64
import hashlib
import importlib.util
import json
import plistlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib
from pathlib import Path

ROOT = Path(sys.argv.pop(1)).resolve()
GENERATOR = ROOT / "tools" / "gen_manifest.py"
ORIGIN = "http://127.0.0.1:47801"


def load_generator():
    spec = importlib.util.spec_from_file_location("gen_manifest", GENERATOR)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def image_data(png):
    """The concatenated IDAT chunks of a PNG file."""
    pos, idat = 8, b""
    while pos < len(png):
        (length,) = struct.unpack(">I", png[pos : pos + 4])
        if png[pos + 4 : pos + 8] == b"IDAT":
            idat += png[pos + 8 : pos + 8 + length]
        pos += 12 + length
    return idat


class Generated(unittest.TestCase):
    """Runs the generator once on the real manifest and boot page."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="gen-manifest-"))
        cls.out = cls.tmp / "manifest"
        cls.served = cls.tmp / "bootstrap"
        subprocess.run(
            [sys.executable, GENERATOR, "--manifest", ROOT / "shell" / "manifest.json",
             "--product-origin", ORIGIN, "--bootstrap-out", cls.served, "--out", cls.out],
            check=True)
        cls.cpp = (cls.out / "app_manifest.cpp").read_text()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def test_served_boot_script_carries_the_origin_and_its_hash_is_listed(self):
        script = (self.served / "boot.js").read_bytes()
        self.assertNotIn(b"@OSTREL_PRODUCT_ORIGIN@", script)
        self.assertIn(f'const PRODUCT_ORIGIN = "{ORIGIN}";'.encode(), script)
        # The hash must be of the file as served, after the origin is filled in.
        digest = base64.b64encode(hashlib.sha256(script).digest()).decode()
        hashes = re.findall(r"'sha256-[A-Za-z0-9+/]+={0,2}'", self.cpp)
        self.assertEqual(hashes, [f"'sha256-{digest}'"])
        self.assertEqual(len(hashes[0]), 53)

    def test_origin_fills_the_policy_and_the_page_pattern(self):
        self.assertIn(f'{{"connect-src", "\'self\' {ORIGIN}"}}', self.cpp)
        self.assertIn(f'.url_patterns = {{"{ORIGIN}/*"}}', self.cpp)
        self.assertNotIn("{product_origin}", self.cpp)

    def test_desktop_entry_is_valid_and_claims_the_scheme(self):
        # Named by the application id, as D-Bus activation requires.
        desktop = self.out / "com.ostrel.directory.desktop"
        subprocess.run(["desktop-file-validate", desktop], check=True)
        text = desktop.read_text()
        for line in ("Exec=ostrel-directory %u", "MimeType=x-scheme-handler/ostrel;",
                     "StartupWMClass=com.ostrel.directory", "DBusActivatable=true"):
            self.assertIn(line + "\n", text)

    def test_service_file_starts_the_program_as_a_service(self):
        text = (self.out / "com.ostrel.directory.service.in").read_text()
        self.assertEqual(text, "[D-BUS Service]\nName=com.ostrel.directory\n"
                         "Exec=@OSTREL_INSTALL_BINDIR@/ostrel-directory --gapplication-service\n")

    @unittest.skipUnless(shutil.which("appstreamcli"), "appstreamcli is not installed")
    def test_metainfo_is_valid(self):
        subprocess.run(["appstreamcli", "validate", "--no-net",
                        self.out / "com.ostrel.directory.metainfo.xml"], check=True)

    def test_info_plist_declares_the_scheme_and_minimum_system(self):
        plist = plistlib.loads((self.out / "Info.plist").read_bytes())
        self.assertEqual(plist["CFBundleIdentifier"], "com.ostrel.directory")
        self.assertEqual(plist["CFBundleExecutable"], "ostrel-directory")
        self.assertEqual(plist["CFBundleShortVersionString"], "0.1.2")
        self.assertEqual(plist["LSMinimumSystemVersion"], "10.13")
        self.assertEqual(plist["CFBundleURLTypes"][0]["CFBundleURLSchemes"], ["ostrel"])


class PngDecoding(unittest.TestCase):
    @unittest.skipUnless(shutil.which("convert"), "ImageMagick is not installed")
    def test_every_row_filter_decodes_like_imagemagick(self):
        gen = load_generator()
        with tempfile.TemporaryDirectory() as tmp:
            # Adaptive filtering picks a filter per row; on the icon it uses
            # Sub, Up, Average and Paeth.
            png = Path(tmp) / "adaptive.png"
            subprocess.run(["convert", ROOT / "shell" / "icons" / "32x32.png",
                            "-define", "png:compression-filter=5", f"PNG32:{png}"], check=True)
            data = png.read_bytes()
            rows = zlib.decompress(image_data(data))
            self.assertEqual({rows[r * 129] for r in range(32)}, {1, 2, 3, 4})
            expected = subprocess.run(["convert", png, "rgba:-"], check=True,
                                      capture_output=True).stdout
            self.assertEqual(gen.decode_png_rgba(data), (32, 32, expected))


class Refusals(unittest.TestCase):
    """A broken manifest stops the build with a message instead of a bad program."""

    def run_on(self, edit):
        with tempfile.TemporaryDirectory() as tmp:
            shell = Path(tmp) / "shell"
            shutil.copytree(ROOT / "shell" / "icons", shell / "icons")
            shutil.copytree(ROOT / "bootstrap", Path(tmp) / "bootstrap")
            manifest = json.loads((ROOT / "shell" / "manifest.json").read_text())
            edit(manifest, Path(tmp))
            (shell / "manifest.json").write_text(json.dumps(manifest))
            return subprocess.run(
                [sys.executable, GENERATOR, "--manifest", shell / "manifest.json",
                 "--product-origin", ORIGIN, "--bootstrap-out", Path(tmp) / "served",
                 "--out", Path(tmp) / "out"],
                capture_output=True, text=True)

    def test_refused_manifests(self):
        def missing_file(m, tmp):
            (tmp / "bootstrap" / "boot.css").unlink()

        def large_icon(m, tmp):
            m["packaging"]["default_window_icon"] = "icons/128x128.png"

        def version_mismatch(m, tmp):
            m["package"]["version"] = "0.1.3"

        def missing_key(m, tmp):
            del m["identity"]["bundle_id"]

        for edit, message in ((missing_file, "boot.css is missing"),
                              (large_icon, "must be 32x32"),
                              (version_mismatch, "version must equal"),
                              (missing_key, "bundle_id")):
            with self.subTest(edit.__name__):
                result = self.run_on(edit)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)


if __name__ == "__main__":
    unittest.main()
