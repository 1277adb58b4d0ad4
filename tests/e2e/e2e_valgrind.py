"""One start-to-close run of the real binary under valgrind: no invalid
read or write anywhere on the way."""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import Desktop, run_tests  # noqa: E402


@unittest.skipUnless(shutil.which("valgrind"), "valgrind is not installed")
class Valgrind(unittest.TestCase):
    def test_start_count_about_close(self):
        desk = Desktop()
        try:
            suppressions = os.path.join(os.path.dirname(__file__), "../sanitizers/valgrind.supp")
            # Valgrind cannot follow PCRE2's generated code in Qt's regular
            # expressions and reports its reads as uninitialised.
            app = desk.launch(env={"QT_ENABLE_REGEXP_JIT": "0"},
                              wrapper=["valgrind", "--error-exitcode=1", "--leak-check=no",
                                       "--suppressions=" + suppressions])
            wid = desk.window_of(app, "Tallyvex 1", timeout=90)
            desk.keys(wid, "alt+s", "alt+a")
            desk.window_of(app, "About", timeout=60)
            code, err = desk.close_window(wid, app, timeout=90)
            self.assertEqual(code, 0, err[-3000:])
            self.assertIn("ERROR SUMMARY: 0 errors", err)
        finally:
            desk.close()


if __name__ == "__main__":
    run_tests()
