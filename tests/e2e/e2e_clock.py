"""Start, Pause and Resume through the access keys of the real binary, read
through the minimized caption: the paused stretch is left out, and setting
the wall clock back or forward while counting moves nothing."""
import glob
import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import Desktop, poll, run_tests  # noqa: E402

# libfaketime moves the wall clock of the processes it is preloaded into.
# Without FAKETIME_DONT_FAKE_MONOTONIC it fakes the monotonic and boot
# clocks as well (to the faked wall time); with it, it leaves
# CLOCK_MONOTONIC, its raw and coarse forms and CLOCK_BOOTTIME alone.
FAKETIME_LIBRARY = next(iter(glob.glob("/usr/lib/*/faketime/libfaketime.so.1")), None)


def seconds(caption):
    sign, h, m, s = re.fullmatch(r"Tallyvex 1   (-?)(\d\d):(\d\d):(\d\d)", caption).groups()
    return (-1 if sign else 1) * (int(h) * 3600 + int(m) * 60 + int(s))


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


    @unittest.skipUnless(FAKETIME_LIBRARY, "libfaketime is not installed")
    def test_wall_clock_moves_are_not_counted(self):
        d = self.desk
        offset_file = os.path.join(d.home, "faketime-offset")

        def set_wall_clock(offset):
            # Replaced whole, so the program never reads half a line.
            with open(offset_file + ".new", "w") as f:
                f.write(offset + "\n")
            os.replace(offset_file + ".new", offset_file)

        set_wall_clock("+0")
        fake = {"LD_PRELOAD": FAKETIME_LIBRARY, "FAKETIME_TIMESTAMP_FILE": offset_file, "FAKETIME_NO_CACHE": "1",
                "FAKETIME_DONT_FAKE_MONOTONIC": "1",
                # A sanitized build wants its runtime first among the preloads.
                "ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))}
        app = d.launch(env=fake)
        wid = d.window_of(app, "Tallyvex 1")
        d.keys(wid, "alt+s")
        started = time.monotonic()
        d.x("xdotool", "windowminimize", str(wid))

        def faked_wall_offset():
            shown = subprocess.run(["date", "+%s"], env=dict(d.env, **fake), capture_output=True, text=True, check=True)
            return int(shown.stdout) - time.time()

        for offset, hours, until in (("-1h", -1, 2), ("+1h", 1, 4)):
            set_wall_clock(offset)
            # Proof that the change reaches a program under the same settings.
            self.assertAlmostEqual(faked_wall_offset(), hours * 3600, delta=2)
            # A count that went back would never get there: it ends the wait too.
            caption = poll("the caption to pass %d s" % until,
                           lambda: (c := d.caption(wid)) and re.fullmatch(r"Tallyvex 1   -?\d\d:\d\d:\d\d", c)
                           and not seconds(c) in range(0, until) and c, timeout=15)
            true_elapsed = time.monotonic() - started
            self.assertLessEqual(abs(seconds(caption) - int(true_elapsed)), 1,
                                 "%s after the wall clock was set %s; %.2f s really passed" % (caption, offset,
                                                                                              true_elapsed))

        self.assertEqual(d.close_window(wid, app)[0], 0)


if __name__ == "__main__":
    run_tests()
