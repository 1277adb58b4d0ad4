"""The Debian package: lintian finds no error and no warning, computed
dependencies plus the fonts, installs with dpkg, starts from its desktop
entry's command, shows its manual page, and removes cleanly."""
import glob
import os
import shlex
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import BINARY_DIR, Desktop, run_tests  # noqa: E402

with open(os.path.join(BINARY_DIR, "packaging/app-id"), encoding="utf-8") as f:
    ENTRY = "/usr/share/applications/%s.desktop" % f.read().strip()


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
        description = subprocess.run(["dpkg-deb", "-f", deb, "Description"], capture_output=True,
                                     text=True).stdout.splitlines()
        self.assertGreater(len(description), 3)
        self.assertTrue(all(len(line) <= 80 for line in description), description)

        check = subprocess.run(["lintian", "--pedantic", "--display-info", deb], capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertNotRegex(check.stdout, r"(?m)^[EW]: ", check.stdout)
        # Info and pedantic tags are weighed one by one; they show in the log.
        sys.stderr.write(check.stdout)

        installed_now = subprocess.run(["dpkg", "-i", deb], capture_output=True, text=True)
        self.assertEqual(installed_now.returncode, 0, installed_now.stdout + installed_now.stderr)
        self.assertNotRegex(installed_now.stdout + installed_now.stderr, r"(?i)warning|error",
                            installed_now.stdout + installed_now.stderr)
        with open(ENTRY, encoding="utf-8") as f:
            command = next(line.split("=", 1)[1].strip() for line in f if line.startswith("Exec="))
        self.assertEqual(shlex.split(command), ["tallyvex"], "the desktop entry's command takes no argument")
        desk = Desktop()
        try:
            app = desk.launch(shlex.split(command)[0])
            wid = desk.window_of(app, "Tallyvex 1")
            self.assertEqual(desk.close_window(wid, app)[0], 0)
        finally:
            desk.close()

        shown = subprocess.run(["man", "tallyvex"], capture_output=True, text=True,
                               env=dict(os.environ, MANWIDTH="80", MANPAGER="cat", PAGER="cat"))
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertEqual(shown.stderr, "")
        self.assertRegex(shown.stdout, r"tallyvex - Times one named event")

        removed = subprocess.run(["dpkg", "-r", "tallyvex"], capture_output=True, text=True)
        self.assertEqual(removed.returncode, 0, removed.stdout + removed.stderr)
        self.assertNotRegex(removed.stdout + removed.stderr, r"(?i)warning|error", removed.stdout + removed.stderr)
        for path in ("/usr/bin/tallyvex", ENTRY, "/usr/share/man/man1/tallyvex.1.gz", "/usr/share/doc/tallyvex"):
            self.assertFalse(os.path.exists(path), path)


if __name__ == "__main__":
    run_tests()
