"""The window never waits for the disk: with a preload that logs every
fsync, fdatasync, blocking flock and rename made on the main thread, the
real binary makes none of them once its window is up, whether the disk is
quick or slow, copies start alongside, or another copy holding the store
lock is stopped, through typing, saving on focus-out and closing."""
import os
import re
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import BINARY_DIR, Desktop, finish, poll, run_tests, thread_stats  # noqa: E402

STORE_CLIENT = os.path.join(BINARY_DIR, "tests", "settings", "store_client")
SLOW_DISK = os.path.join(BINARY_DIR, "tests", "support", "libtallyvex_slow_disk.so")


def preload(delay_ms, log):
    asan = os.environ.get("ASAN_OPTIONS", "")
    return {"LD_PRELOAD": SLOW_DISK, "TALLYVEX_SLOW_SYNC_MS": str(delay_ms), "TALLYVEX_MAIN_THREAD_LOG": log,
            "ASAN_OPTIONS": (asan + ":" if asan else "") + "verify_asan_link_order=0"}


def waits_after(log, since_ns):
    """The logged main-thread calls still running at or after since_ns."""
    if not os.path.exists(log):
        return []
    with open(log) as f:
        entries = [line.split() for line in f if line.strip()]
    return [e for e in entries if int(e[1]) + int(e[2]) >= since_ns]


class GuiThread(unittest.TestCase):
    def setUp(self):
        for path in (SLOW_DISK, STORE_CLIENT):
            if not os.path.exists(path):
                self.skipTest(path + " is built with the tests")
        self.desk = Desktop()
        self.helpers = []

    def tearDown(self):
        for helper in self.helpers:
            if helper.poll() is None:
                helper.send_signal(signal.SIGCONT)
                helper.kill()
            helper.wait()
        self.desk.close()

    def why_no_window(self, app):
        """What a copy whose numbered window never came was doing: its
        windows, each thread's state and wait channel, and what it said."""
        ended = app.poll()
        seen = [w for w in self.desk.windows() if w[1] == app.pid]
        threads = []
        if ended is None:
            for tid, fields in thread_stats(app.pid):
                base = "/proc/%d/task/%s/" % (app.pid, tid)
                try:
                    with open(base + "comm") as name, open(base + "wchan") as wait:
                        threads.append("%s %s %s" % (name.read().strip(), fields[0], wait.read()))
                except OSError:
                    pass
            app.terminate()
        try:
            err = app.communicate(timeout=30)[1]
        except subprocess.TimeoutExpired:
            app.kill()
            err = app.communicate()[1]
        return "no numbered window of copy %d (%s); its windows %r; threads %r; stderr %r" % (
            app.pid, "ended with %d" % ended if ended is not None else "running", seen, threads, err)

    def test_the_log_sees_a_main_thread_save(self):
        """The check itself: a store change made on the main thread of the
        store's own client is logged."""
        log = os.path.join(self.desk.home, "client.log")
        env = dict(self.desk.env, **preload(0, log))
        since = time.monotonic_ns()
        out = subprocess.run([STORE_CLIENT, "write", b"Event Name".hex(), b"1".hex(), b"x".hex()], env=env,
                             capture_output=True, text=True, timeout=30).stdout
        self.assertEqual(out.strip(), "ok")
        calls = {e[0] for e in waits_after(log, since)}
        self.assertTrue({"fdatasync", "renameat", "flock"} <= calls, calls)

    def test_no_wait_on_the_main_thread_once_the_window_shows(self):
        cases = [
            # (case, fsync and rename delay in ms, copies started alongside, stopped store lock holder)
            ("quiet disk", 0, 0, False),
            ("fsync 50 ms", 50, 0, False),
            ("fsync 50 ms and 6 copies alongside", 50, 6, False),
            ("stopped holder of the store lock", 50, 0, True),
        ]
        d = self.desk
        for case, delay_ms, alongside, stopped in cases:
            with self.subTest(case):
                log = os.path.join(d.home, "main-%d.log" % len(self.helpers))
                holder = None
                if stopped:
                    holder = subprocess.Popen([STORE_CLIENT, "hold-lock", "-"], env=d.env, stdin=subprocess.PIPE,
                                              stdout=subprocess.PIPE, text=True)
                    self.helpers.append(holder)
                    self.assertEqual(holder.stdout.readline().strip(), "locked")
                    holder.send_signal(signal.SIGSTOP)
                others = [d.launch(env=preload(delay_ms, os.devnull)) for _ in range(alongside)]
                app = d.launch(env=preload(delay_ms, log))
                self.helpers.append(app)
                wid = d.window_of(app, r"Tallyvex \d+", timeout=30)
                shown = time.monotonic_ns()
                # The others' windows come up meanwhile and take the focus;
                # ours is typed into once they all have.
                for other in others:
                    try:
                        poll("a window of the copy alongside",
                             lambda: [w for w in d.windows() if w[1] == other.pid and re.fullmatch(r"Tallyvex \d+", w[2])],
                             timeout=60)
                    except AssertionError:
                        self.fail(self.why_no_window(other))
                d.activate(wid)
                d.x("xdotool", "mousemove", "--window", str(wid), "150", "35", "click", "1")
                d.x("xdotool", "key", "--clearmodifiers", "ctrl+a")
                d.x("xdotool", "type", "--delay", "5", "Main thread " + case)
                d.x("xdotool", "key", "--clearmodifiers", "Tab")
                d.x("xdotool", "key", "--clearmodifiers", "alt+s")
                d.minimize(wid)
                d.restore(wid)
                d.x("wmctrl", "-i", "-c", str(wid))
                if holder:
                    poll("the window to go", lambda: all(w[0] != wid for w in d.windows()))
                    holder.send_signal(signal.SIGCONT)
                    holder.stdin.write("\n")
                    holder.stdin.flush()
                code, err = finish(app, timeout=60)
                self.assertEqual(code, 0, err)
                # Before the others close: each saves the name it shows, and
                # the one that asks last decides.
                self.assertEqual(d.stored("Event Name"), "Main thread " + case)
                for other in others:
                    other.send_signal(signal.SIGTERM)
                    self.assertEqual(finish(other, timeout=60)[0], 0)
                self.assertEqual(waits_after(log, shown), [])


if __name__ == "__main__":
    run_tests()
