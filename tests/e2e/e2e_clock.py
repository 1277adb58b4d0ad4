"""Start, Pause and Resume through the access keys of the real binary, read
through the minimized caption: the paused stretch is left out."""
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import Desktop, poll, run_tests  # noqa: E402


def seconds(caption):
    h, m, s = (int(v) for v in re.fullmatch(r"Tallyvex 1   (\d\d):(\d\d):(\d\d)", caption).groups())
    return h * 3600 + m * 60 + s


class Clock(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop()

    def tearDown(self):
        self.desk.close()

    def test_pause_is_left_out(self):
        d = self.desk
        app = d.launch()
        wid = d.window_of(app, "Tallyvex 1")

        d.keys(wid, "alt+s")
        started = time.monotonic()
        time.sleep(2.0)  # time passing is what is measured here
        d.x("xdotool", "key", "--clearmodifiers", "alt+p")
        paused = time.monotonic()
        time.sleep(3.0)
        d.x("xdotool", "key", "--clearmodifiers", "alt+r")
        resumed = time.monotonic()
        time.sleep(1.0)

        d.x("xdotool", "windowminimize", str(wid))
        caption = d.wait_caption(wid, r"Tallyvex 1   \d\d:\d\d:\d\d")
        # The display shows whole seconds, as of the last tick.
        expected = int((paused - started) + (time.monotonic() - resumed))
        self.assertLessEqual(abs(seconds(caption) - expected), 1, caption)

        # While minimized the caption keeps counting.
        later = poll("the caption to move on", lambda: (c := d.caption(wid)) and seconds(c) > seconds(caption) and c)
        self.assertRegex(later, r"Tallyvex 1   00:00:0\d")

        self.assertEqual(d.close_window(wid, app)[0], 0)


if __name__ == "__main__":
    run_tests()
