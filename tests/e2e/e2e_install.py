"""What `cmake --install --strip` puts in place: valid desktop entry and
metainfo, theme icons, a clean manual page, the Debian documents, and a
stripped binary that runs from a DESTDIR install."""
import gzip
import os
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import BINARY_DIR, Desktop, run_tests  # noqa: E402

with open(os.path.join(BINARY_DIR, "packaging/app-id"), encoding="utf-8") as f:
    APP_ID = f.read().strip()


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", path + " is not a PNG"
    return struct.unpack(">II", header[16:24])


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="tallyvex-destdir-")
        subprocess.run(["cmake", "--install", BINARY_DIR, "--prefix", "/usr", "--strip"], check=True,
                       env=dict(os.environ, DESTDIR=cls.root), stdout=subprocess.DEVNULL)
        cls.share = os.path.join(cls.root, "usr/share")

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["rm", "-rf", cls.root])

    def test_desktop_entry_and_metainfo_validate(self):
        entry = os.path.join(self.share, "applications", APP_ID + ".desktop")
        metainfo = os.path.join(self.share, "metainfo", APP_ID + ".metainfo.xml")
        check = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertEqual(check.stdout.strip(), "", "desktop-file-validate has remarks")
        check = subprocess.run(["appstreamcli", "validate", "--pedantic", "--no-net", metainfo],
                               capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        # Not a single remark, pedantic ones included.
        self.assertNotRegex(check.stdout, r"(?m)^[EWIP]: ", check.stdout)
        with open(metainfo, encoding="utf-8") as f:
            text = f.read()
        self.assertIn('<release version="1.1.2"', text)
        self.assertIn("<screenshot", text)
        self.assertIn("<id>%s</id>" % APP_ID, text)
        self.assertEqual(APP_ID, APP_ID.lower(), "AppStream asks for a lower-case id")

    def test_manual_page_is_clean(self):
        page = os.path.join(self.share, "man/man1/tallyvex.1.gz")
        with gzip.open(page, "rt", encoding="utf-8") as f:
            source = f.read()
        for command in (["groff", "-ww", "-z", "-man"], ["mandoc", "-T", "lint", "-W", "all"]):
            with self.subTest(checker=command[0]):
                check = subprocess.run(command, input=source, capture_output=True, text=True)
                self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
                self.assertEqual(check.stdout + check.stderr, "")
        shown = subprocess.run(["man", "-l", page], capture_output=True, text=True,
                               env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertEqual(shown.stderr, "")
        for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "KEYS", "OPTIONS", "FILES", "EXIT STATUS"):
            self.assertRegex(shown.stdout, r"(?m)^%s$" % heading)
        for text in ("Alt+S", "Alt+P", "Alt+R", "Alt+A", "--help", "--version",
                     "$XDG_CONFIG_HOME/Tallyvex/Tallyvex.conf", 'rm -r "${XDG_CONFIG_HOME:-$HOME/.config}/Tallyvex"'):
            self.assertIn(text, shown.stdout)

    def test_debian_documents(self):
        doc = os.path.join(self.share, "doc/tallyvex")
        with open(os.path.join(doc, "copyright"), encoding="utf-8") as f:
            copyright_text = f.read()
        self.assertTrue(copyright_text.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertRegex(copyright_text, r"(?m)^License: proprietary$")
        with gzip.open(os.path.join(doc, "changelog.Debian.gz"), "rt", encoding="utf-8") as f:
            first = f.readline()
        self.assertRegex(first, r"^tallyvex \(1\.1\.2-\d+\) ")

    def test_binary_is_stripped(self):
        binary = os.path.join(self.root, "usr/bin/tallyvex")
        self.assertRegex(subprocess.run(["file", binary], capture_output=True, text=True).stdout,
                         r"executable.*, stripped$")
        sections = subprocess.run(["readelf", "--wide", "--sections", binary], capture_output=True, text=True,
                                  check=True).stdout
        for unneeded in (".symtab", ".debug_info", ".comment"):
            self.assertNotIn(unneeded, sections)

    @unittest.skipUnless(os.environ.get("TALLYVEX_HARDENED"), "this build goes without the hardening flags")
    def test_binary_is_hardened(self):
        binary = os.path.join(self.root, "usr/bin/tallyvex")
        headers = subprocess.run(["readelf", "--wide", "--file-header", "--dynamic", "--program-headers", binary],
                                 capture_output=True, text=True, check=True).stdout
        self.assertRegex(headers, r"Type:\s+DYN \(Position-Independent Executable file\)")
        self.assertIn("GNU_RELRO", headers)
        self.assertRegex(headers, r"\(FLAGS\).*BIND_NOW")
        symbols = subprocess.run(["readelf", "--wide", "--dyn-syms", binary], capture_output=True, text=True,
                                 check=True).stdout
        self.assertIn("__stack_chk_fail", symbols)

    def test_installed_binary_runs(self):
        desk = Desktop()
        try:
            app = desk.launch(os.path.join(self.root, "usr/bin/tallyvex"))
            wid = desk.window_of(app, "Tallyvex 1")
            self.assertIn("Icon (32 x 32)", desk.x("xprop", "-id", str(wid), "_NET_WM_ICON"))
            self.assertEqual(desk.close_window(wid, app)[0], 0)
        finally:
            desk.close()


if __name__ == "__main__":
    run_tests()
