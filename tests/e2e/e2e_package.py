"""The Debian package: computed dependencies plus the fonts, installs with
dpkg, starts from its desktop entry's command, and removes cleanly."""
import glob
import os
import shlex
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import BINARY_DIR, Desktop, run_tests  # noqa: E402

ENTRY = "/usr/share/applications/org.tallyvex.Tallyvex.desktop"


def installed():
    return subprocess.run(["dpkg-query", "-W", "tallyvex"], capture_output=True).returncode == 0


@unittest.skipUnless(os.geteuid() == 0, "installing a package needs root")
class Package(unittest.TestCase):
    def setUp(self):
        if installed():
            self.skipTest("a tallyvex package is installed already; leaving it alone")
        self.out = tempfile.mkdtemp(prefix="tallyvex-deb-")

    def tearDown(self):
        if installed():
            subprocess.run(["dpkg", "-r", "tallyvex"], capture_output=True)
        subprocess.run(["rm", "-rf", self.out])

    def test_deb_installs_starts_and_removes(self):
        subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(BINARY_DIR, "CPackConfig.cmake"), "-B",
                        self.out], check=True, capture_output=True)
        (deb,) = glob.glob(os.path.join(self.out, "*.deb"))
        depends = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], capture_output=True, text=True).stdout
        for needed in ("libqt6widgets6", "libc6", "fonts-liberation"):
            self.assertIn(needed, depends)

        subprocess.run(["dpkg", "-i", deb], check=True, capture_output=True)
        with open(ENTRY, encoding="utf-8") as f:
            command = next(line.split("=", 1)[1].strip() for line in f if line.startswith("Exec="))
        desk = Desktop()
        try:
            app = desk.launch(shlex.split(command)[0])
            wid = desk.window_of(app, "Tallyvex 1")
            self.assertEqual(desk.close_window(wid, app)[0], 0)
        finally:
            desk.close()

        subprocess.run(["dpkg", "-r", "tallyvex"], check=True, capture_output=True)
        self.assertFalse(os.path.exists("/usr/bin/tallyvex"))
        self.assertFalse(os.path.exists(ENTRY))


if __name__ == "__main__":
    run_tests()
