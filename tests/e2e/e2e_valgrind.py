"""One start-to-close run of the real binary under valgrind: no invalid
read or write anywhere on the way."""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import TALLYVEX, Desktop, finish  # noqa: E402


@unittest.skipUnless(shutil.which("valgrind"), "valgrind is not installed")
class Valgrind(unittest.TestCase):
    def test_start_count_about_close(self):
        desk = Desktop()
        try:
            app = desk.launch("valgrind")
            wid = desk.window_of(app, "Tallyvex 1", timeout=90)
            desk.keys(wid, "alt+s", "alt+a")
            desk.window_of(app, "About", timeout=60)
            desk.x("wmctrl", "-i", "-c", str(wid))
            code, err = finish(app, timeout=90)
            self.assertEqual(code, 0, err[-3000:])
            self.assertIn("ERROR SUMMARY: 0 errors", err)
        finally:
            desk.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
