"""The real binary while another copy holding a lock of the store makes no
progress at all: stopped (SIGSTOP, a debugger) or frozen by the cgroup
freezer (v1 freezer.state or v2 cgroup.freeze, as desktops suspend apps).
It is never overtaken and never holds a window up: new windows appear,
numbered when the number can be known and titled "Tallyvex" alone when not,
saves wait in the background after the close, the newest name wins once the
holder goes on, and a copy told to end meanwhile says what was not saved."""
import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import BINARY_DIR, Desktop, finish, poll, run_tests  # noqa: E402

STORE_CLIENT = os.path.join(BINARY_DIR, "tests", "settings", "store_client")


class Freezer:
    """A cgroup of its own for one process, frozen through v1 or v2."""

    def __init__(self, kind):
        self.v1 = kind == "freezer"
        if self.v1:
            root = "/sys/fs/cgroup/freezer"
        else:
            root = next((r for r in ("/sys/fs/cgroup", "/sys/fs/cgroup/unified")
                         if os.path.exists(os.path.join(r, "cgroup.controllers"))), None)
        if not root or not os.path.isdir(root):
            raise unittest.SkipTest("no %s hierarchy is mounted here" % kind)
        self.root = root
        self.path = os.path.join(root, "tallyvex-e2e-%d" % os.getpid())
        try:
            os.mkdir(self.path)
        except OSError as error:
            raise unittest.SkipTest("cannot create a cgroup under %s: %s" % (root, error))
        self.control = os.path.join(self.path, "freezer.state" if self.v1 else "cgroup.freeze")

    def write(self, name, text):
        with open(os.path.join(self.path, name), "w") as f:
            f.write(text)

    def frozen(self):
        with open(os.path.join(self.path, "freezer.state" if self.v1 else "cgroup.events")) as f:
            text = f.read()
        return text.startswith("FROZEN") if self.v1 else "frozen 1" in text

    def freeze(self, pid):
        self.write("cgroup.procs", str(pid))
        self.write(os.path.basename(self.control), "FROZEN" if self.v1 else "1")
        poll("the cgroup to be frozen", self.frozen)

    def thaw(self):
        self.write(os.path.basename(self.control), "THAWED" if self.v1 else "0")

    def remove(self):
        self.thaw()
        with open(os.path.join(self.path, "cgroup.procs")) as f:
            pids = f.read().split()
        for pid in pids:
            with open(os.path.join(self.root, "cgroup.procs"), "w") as f:
                f.write(pid)
        os.rmdir(self.path)


# How the holder is kept from going on.
HOLDERS = ("SIGSTOP", "freezer", "cgroup2")


class StoppedCopy(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(STORE_CLIENT):
            self.skipTest("store_client is built with the tests")
        self.desk = Desktop()
        self.helpers = []
        self.freezer = None

    def tearDown(self):
        if self.freezer:
            self.freezer.remove()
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

    def stuck_holder(self, kind, *args):
        """A helper that takes a lock, then is stopped or frozen."""
        # Left by a case that failed halfway.
        if self.freezer:
            self.freezer.remove()
            self.freezer = None
        for helper in self.helpers:
            if helper.poll() is None:
                helper.send_signal(signal.SIGCONT)
                helper.kill()
                helper.wait()
        if kind in ("freezer", "cgroup2"):
            self.freezer = Freezer(kind)
        holder = self.helper(*args)
        self.assertEqual(holder.stdout.readline().strip(), "locked")
        if kind == "SIGSTOP":
            holder.send_signal(signal.SIGSTOP)
        elif self.freezer:
            self.freezer.freeze(holder.pid)
        # "idle": running, but keeping the lock: to a waiter, the same as
        # a holder that is stopped or frozen.
        return holder

    def go_on(self, kind, holder):
        if kind == "SIGSTOP":
            holder.send_signal(signal.SIGCONT)
        elif self.freezer:
            self.freezer.thaw()
        holder.stdin.write("\n")
        holder.stdin.flush()

    def type_name(self, wid, name):
        d = self.desk
        d.activate(wid)
        d.x("xdotool", "mousemove", "--window", str(wid), "150", "35", "click", "1")
        d.x("xdotool", "key", "--clearmodifiers", "ctrl+a")
        d.x("xdotool", "type", "--delay", "5", name)
        # Tab leaves the box: the save is asked for now.
        d.x("xdotool", "key", "--clearmodifiers", "Tab")

    def close_and_see_it_wait(self, wid, app):
        """The window goes at once; the copy stays to finish its saves."""
        d = self.desk
        d.x("wmctrl", "-i", "-c", str(wid))
        poll("the window to go", lambda: all(w[0] != wid for w in d.windows()))
        self.assertIsNone(app.poll(), "the copy ended before its saves were made")

    def test_store_lock_holder_stuck(self):
        """Copies started together while the store lock is stuck: windows
        and distinct numbers; after the holder goes on, the name asked for
        last is kept, not the stuck one's older name, and the count is 0."""
        for kind in HOLDERS:
            with self.subTest(kind):
                d = self.desk
                holder = self.stuck_holder(kind, "save-name-held", b"Older name".hex())
                apps = [d.launch() for _ in range(3)]
                pids = {app.pid for app in apps}
                windows = poll("3 windows", lambda: (w := [x for x in d.windows() if x[1] in pids])
                               and len(w) == 3 and all(x[2] != "Tallyvex" for x in w) and w, timeout=20)
                self.assertEqual(sorted(name for _, _, name in windows), ["Tallyvex 1", "Tallyvex 2", "Tallyvex 3"])
                by_pid = {pid: wid for wid, pid, _ in windows}
                self.type_name(by_pid[apps[1].pid], "Newer name")
                for app in (apps[0], apps[2], apps[1]):
                    self.close_and_see_it_wait(by_pid[app.pid], app)
                self.go_on(kind, holder)
                self.assertEqual(holder.stdout.readline().strip(), "ok")
                for app in apps:
                    code, err = finish(app, timeout=30)
                    self.assertEqual(code, 0, err)
                self.assertEqual(d.stored("Event Name"), "Newer name")
                self.assertEqual(d.stored("Instances"), "0")
                if self.freezer:
                    self.freezer.remove()
                    self.freezer = None

    def test_count_lock_holder_stuck(self):
        """A copy cannot know its number while the count lock is stuck: its
        window comes up titled "Tallyvex" alone, and numbered once it can."""
        for kind in HOLDERS + ("idle",):
            with self.subTest(kind):
                d = self.desk
                holder = self.stuck_holder(kind, "hold-lock", "-", "count")
                app = d.launch()
                wid = d.window_of(app, None, timeout=20)
                # The holder cannot move while it is stuck, so neither can
                # the caption.
                self.assertEqual(d.caption(wid), "Tallyvex")
                self.go_on(kind, holder)
                self.assertEqual(holder.wait(timeout=10), 0)
                d.wait_caption(wid, "Tallyvex 1")
                poll("the stored count", lambda: d.stored("Instances") == "1")
                code, err = d.close_window(wid, app)
                self.assertEqual(code, 0, err)
                self.assertEqual(d.stored("Instances"), "0")
                if self.freezer:
                    self.freezer.remove()
                    self.freezer = None

    def test_told_to_end_while_waiting(self):
        """Closed while the store lock is stuck, then told to end: the copy
        ends with one line that names what was not saved."""
        for kind in HOLDERS:
            for signame in ("SIGTERM", "SIGHUP"):
                with self.subTest(kind=kind, signal=signame):
                    d = self.desk
                    holder = self.stuck_holder(kind, "hold-lock", "-")
                    app = d.launch()
                    wid = d.window_of(app, "Tallyvex 1", timeout=20)
                    self.type_name(wid, "Never saved")
                    self.close_and_see_it_wait(wid, app)
                    app.send_signal(getattr(signal, signame))
                    code, err = finish(app)
                    self.assertEqual(code, 1, err)
                    lines = [line for line in err.splitlines() if line.startswith("tallyvex.settings:")]
                    self.assertEqual(len(lines), 1, err)
                    self.assertIn(signame, lines[0])
                    self.assertIn('"Never saved"', lines[0])
                    self.assertIn("not saved", lines[0])
                    self.go_on(kind, holder)
                    self.assertEqual(holder.wait(timeout=10), 0)
                    self.assertNotEqual(d.stored("Event Name"), "Never saved")
                    if self.freezer:
                        self.freezer.remove()
                        self.freezer = None


if __name__ == "__main__":
    run_tests()
