"""What `cmake --install` puts in place: valid desktop entry and metainfo,
theme icons, and a binary that runs from a DESTDIR install."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import BINARY_DIR, Desktop, run_tests  # noqa: E402

APP_ID = "org.tallyvex.Tallyvex"


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", path + " is not a PNG"
    return struct.unpack(">II", header[16:24])


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="tallyvex-destdir-")
        subprocess.run(["cmake", "--install", BINARY_DIR, "--prefix", "/usr"], check=True,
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
        check = subprocess.run(["appstreamcli", "validate", "--no-net", metainfo], capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        with open(metainfo, encoding="utf-8") as f:
            text = f.read()
        self.assertIn('<release version="1.1.2"', text)
        self.assertIn("<screenshot", text)

    def test_theme_icons(self):
        for size in (16, 32, 64, 128, 256):
            path = os.path.join(self.share, "icons/hicolor/%dx%d/apps/%s.png" % (size, size, APP_ID))
            self.assertEqual(png_size(path), (size, size))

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
