"""The real binary while another copy is stopped (SIGSTOP, a debugger) with
the store lock in its hands: the window still comes up at once, the focus
and the About window answer without a stall, and once the stopped copy goes
on every number and the count are right."""
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import BINARY_DIR, Desktop, finish, poll, run_tests  # noqa: E402

STORE_CLIENT = os.path.join(BINARY_DIR, "tests", "settings", "store_client")

WINDOW_WITHIN = 2.5   # seconds from the start to the window
ANSWER_WITHIN = 0.25  # seconds for any later step


class StoppedCopy(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop()
        self.helpers = []

    def tearDown(self):
        for helper in self.helpers:
            if helper.poll() is None:
                helper.send_signal(signal.SIGCONT)
                helper.kill()
            helper.wait()
            helper.stdin.close()
            helper.stdout.close()
        self.desk.close()

    def helper(self, *args):
        process = subprocess.Popen([STORE_CLIENT, *args], env=self.desk.env, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.helpers.append(process)
        return process

    def elapsed(self, what, action, probe):
        start = time.monotonic()
        action()
        poll(what, probe, timeout=5)
        return time.monotonic() - start

    @unittest.skipUnless(os.path.exists(STORE_CLIENT), "store_client is built with the tests")
    def test_stopped_lock_holder_stalls_nothing(self):
        d = self.desk
        counted = self.helper("hold")
        self.assertEqual(counted.stdout.readline().strip(), "1")
        holder = self.helper("hold-lock", "-")
        self.assertEqual(holder.stdout.readline().strip(), "locked")
        holder.send_signal(signal.SIGSTOP)

        start = time.monotonic()
        app = d.launch()
        wid = d.window_of(app, "Tallyvex 2", timeout=10)
        window = time.monotonic() - start
        self.assertLess(window, WINDOW_WITHIN)

        d.activate(wid)
        d.x("xdotool", "mousemove", "--window", str(wid), "150", "35", "click", "1")
        d.x("xdotool", "key", "--clearmodifiers", "ctrl+a")
        d.x("xdotool", "type", "--delay", "5", "Stopped holder")
        # Tab leaves the text box, which saves the name; the minimized
        # caption shows when the window has got round to the next event.
        tab = self.elapsed("the caption after a Tab",
                           lambda: d.x("xdotool", "key", "--clearmodifiers", "Tab", "windowminimize", str(wid)),
                           lambda: (d.caption(wid) or "").startswith("Tallyvex 2   "))
        self.assertLess(tab, ANSWER_WITHIN)
        d.activate(wid)
        about = self.elapsed("the About window", lambda: d.x("xdotool", "key", "--clearmodifiers", "alt+a"),
                             lambda: [w for w in d.windows() if w[1] == app.pid and w[2] == "About"])
        self.assertLess(about, ANSWER_WITHIN)
        print("window after %.0f ms, Tab answered after %.0f ms, About after %.0f ms"
              % (window * 1000, tab * 1000, about * 1000), file=sys.stderr)

        holder.send_signal(signal.SIGCONT)
        holder.stdin.write("\n")
        holder.stdin.flush()
        self.assertEqual(holder.wait(timeout=10), 0)
        code, err = d.close_window(wid, app)
        self.assertEqual(code, 0, err)
        self.assertLessEqual(len([line for line in err.splitlines() if "lock" in line]), 1, err)
        self.assertEqual(d.stored("Instances"), "1")
        self.assertEqual(d.stored("Event Name"), "Stopped holder")
        counted.stdin.write("\n")
        counted.stdin.flush()
        self.assertEqual(counted.stdout.readline().strip(), "left 1")
        self.assertEqual(counted.wait(timeout=10), 0)
        self.assertEqual(d.stored("Instances"), "0")


if __name__ == "__main__":
    run_tests()
