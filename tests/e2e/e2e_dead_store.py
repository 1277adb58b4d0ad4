"""The real binary with its settings folder on a mount that stops
answering (a FUSE passthrough whose daemon is stopped: every call on it
waits, as on a dead NFS server) or that fails every call at once (the
daemon killed). The window never waits for it; a close that meets a mount
that does not answer ends with one line saying what was not saved and
status 1, once a call has gone unanswered for the limit the test sets; a
failing mount is said once and the timer goes on. A slow store is waited
for, and the line of a copy told to end while another holds the lock names
that copy by a pid that means it here.

The test itself never touches the mount while its daemon is stopped: it
reads the files in the folder the mount passes through to."""
import os
import re
import shutil
import errno
import signal
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import BINARY_DIR, Desktop, finish, poll, run_tests, stored_in, thread_stats  # noqa: E402

DAEMON = os.path.join(os.path.dirname(os.path.abspath(__file__)), "passthrough_fs.py")
# Debian's fusepy is for Debian's own interpreter.
SYSTEM_PYTHON = "/usr/bin/python3"
# The limit the copies under test are given for a call left unanswered.
LIMIT_MS = 1500
SLOW_DISK = os.path.join(BINARY_DIR, "tests", "support", "libtallyvex_slow_disk.so")
STORE_CLIENT = os.path.join(BINARY_DIR, "tests", "settings", "store_client")
PF_EXITING = 0x4


def fuse_missing():
    """Why a FUSE mount cannot be made here, or None."""
    if os.geteuid() != 0:
        return "mounting FUSE needs root here"
    if not os.path.exists("/dev/fuse"):
        return "there is no /dev/fuse"
    probe = subprocess.run([SYSTEM_PYTHON, "-c", "import fusepy"], capture_output=True)
    if probe.returncode != 0:
        return "fusepy (python3-fusepy) is not installed"
    return None


class Mount:
    """The store folder as a FUSE passthrough of a folder beside it."""

    def __init__(self, store, backing):
        self.store, self.backing = store, backing
        os.makedirs(store, exist_ok=True)
        os.makedirs(backing, exist_ok=True)
        self.daemon = subprocess.Popen([SYSTEM_PYTHON, "-B", DAEMON, backing, store], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if self.daemon.stdout.readline().strip() != "mounted":
            error = self.daemon.stderr.read()
            self.daemon.wait()
            raise unittest.SkipTest("cannot mount FUSE here: " + error.strip())

    def stop(self):
        """Every call on the mount waits from now on."""
        self.daemon.send_signal(signal.SIGSTOP)

    def kill(self):
        """Every call on the mount fails from now on, the waiting ones too."""
        if self.daemon.poll() is None:
            self.daemon.kill()
        self.daemon.wait()

    def remove(self):
        self.kill()
        subprocess.run(["umount", "-l", self.store], capture_output=True)
        self.daemon.stdout.close()
        self.daemon.stderr.close()

    def stored(self, section):
        return stored_in(self.backing, section)


def exiting(pid):
    """Every thread of pid is ending: what is left of it is the kernel's,
    finishing calls on the mount before the process can go."""
    return all(int(fields[6]) & PF_EXITING for _, fields in thread_stats(pid))


def type_name(d, wid, name):
    """Types name into the box; Tab leaves it, and the save is asked for."""
    d.activate(wid)
    d.x("xdotool", "mousemove", "--window", str(wid), "150", "35", "click", "1")
    d.x("xdotool", "key", "--clearmodifiers", "ctrl+a")
    d.x("xdotool", "type", "--delay", "5", name)
    d.x("xdotool", "key", "--clearmodifiers", "Tab")


class Lines:
    """A copy's stderr, read as it comes: the copy cannot be waited for
    while the kernel still holds it."""

    def __init__(self, app):
        self.lines = []
        self.thread = threading.Thread(target=self.read, args=(app.stderr,), daemon=True)
        self.thread.start()

    def read(self, pipe):
        for line in pipe:
            self.lines.append(line.rstrip("\n"))

    def settings(self):
        return [line for line in self.lines if line.startswith("tallyvex.settings:")]


class DeadStore(unittest.TestCase):
    def setUp(self):
        missing = fuse_missing()
        if missing:
            self.skipTest(missing)
        self.desk = Desktop()
        self.mount = None

    def tearDown(self):
        # Before the desktop goes: ending a copy held by the mount waits
        # for the mount.
        if self.mount:
            self.mount.remove()
        self.desk.close()

    def fresh_mount(self):
        if self.mount:
            self.mount.remove()
        home = self.desk.home
        backing = os.path.join(home, "backing")
        shutil.rmtree(backing, ignore_errors=True)
        self.mount = Mount(os.path.join(self.desk.env["XDG_CONFIG_HOME"], "Tallyvex"), backing)
        return self.mount

    def launch(self):
        # A sanitized build's LeakSanitizer stops every thread to look at
        # the end, and a thread inside a call on a mount that does not
        # answer cannot be stopped: the look would wait for the mount.
        asan = os.environ.get("ASAN_OPTIONS", "")
        app = self.desk.launch(env={"TALLYVEX_DEAD_STORE_MS": str(LIMIT_MS),
                                    "ASAN_OPTIONS": (asan + ":" if asan else "") + "detect_leaks=0"})
        return app, Lines(app)

    def counts(self, wid, numbered):
        """The timer runs: started, its time goes on in the minimized
        caption, and the window comes back as it was."""
        d = self.desk
        d.keys(wid, "alt+s")
        d.minimize(wid)
        d.wait_caption(wid, re.escape(numbered) + r"   00:00:0[1-9]")
        d.restore(wid)
        d.wait_caption(wid, re.escape(numbered))

    def close_on_dead_mount(self, wid, app, lines, unsaved):
        """The window goes at once; one line, then status 1 once the
        kernel lets the process go."""
        d = self.desk
        d.x("wmctrl", "-i", "-c", str(wid))
        poll("the window to go", lambda: all(w[0] != wid for w in d.windows()))
        line = poll("the line about the folder", lambda: lines.settings(), timeout=60)[0]
        self.assertIn("the settings folder %s has not answered for" % self.mount.store, line)
        self.assertIn("not saved: ", line)
        for what in unsaved:
            self.assertIn(what, line)
        poll("the program to end", lambda: exiting(app.pid))
        self.mount.kill()
        self.assertEqual(app.wait(timeout=30), 1)
        lines.thread.join(timeout=10)
        self.assertEqual(lines.lines, [line])

    def test_mount_stops_answering(self):
        """A table: where the copy is when the mount stops answering."""
        d = self.desk
        for case in ("while it runs", "before it starts"):
            with self.subTest(case):
                mount = self.fresh_mount()
                if case == "while it runs":
                    app, lines = self.launch()
                    wid = d.window_of(app, "Tallyvex 1", timeout=20)
                    poll("the stored count", lambda: mount.stored("Instances") == "1")
                    mount.stop()
                    type_name(d, wid, "Lost name")
                    self.counts(wid, "Tallyvex 1")
                    unsaved = ['"Lost name"', "the count of running copies"]
                else:
                    mount.stop()
                    app, lines = self.launch()
                    wid = d.window_of(app, None, timeout=20)
                    # Its number cannot be known, and no guess is shown.
                    self.assertEqual(d.caption(wid), "Tallyvex")
                    self.counts(wid, "Tallyvex")
                    unsaved = ["the count of running copies"]
                self.assertIsNone(app.poll())
                self.assertEqual(lines.lines, [])
                self.close_on_dead_mount(wid, app, lines, unsaved)
                self.assertIsNone(mount.stored("Event Name"))

    def test_mount_fails_every_call(self):
        """A table: a mount that fails every call at once, from the start or
        from a moment in the copy's life. The timer works; the first
        failure is said once, however many saves follow, and the close
        ends at once."""
        d = self.desk
        for case in ("before it starts", "while it runs"):
            with self.subTest(case):
                mount = self.fresh_mount()
                if case == "before it starts":
                    mount.kill()
                app, lines = self.launch()
                wid = d.window_of(app, "Tallyvex 1", timeout=20)
                if case == "while it runs":
                    poll("the stored count", lambda: mount.stored("Instances") == "1")
                    mount.kill()
                for name in ("First name", "Second name", "Third name"):
                    type_name(d, wid, name)
                self.counts(wid, "Tallyvex 1")
                d.x("wmctrl", "-i", "-c", str(wid))
                code = app.wait(timeout=30)
                lines.thread.join(timeout=10)
                self.assertEqual(code, 0, lines.lines)
                self.assertEqual(len(lines.lines), 1, lines.lines)
                self.assertEqual(lines.settings(), lines.lines)
                self.assertIn(os.strerror(errno.ENOTCONN), lines.lines[0])
                self.assertIsNone(mount.stored("Event Name"))


class SlowStore(unittest.TestCase):
    def test_slow_calls_are_waited_for(self):
        """Each call well inside the limit, the two of a save together past
        it: a store that answers slowly is waited for to the end."""
        if not os.path.exists(SLOW_DISK):
            self.skipTest("the slow disk preload is built with the tests")
        d = Desktop()
        try:
            asan = os.environ.get("ASAN_OPTIONS", "")
            app = d.launch(env={"LD_PRELOAD": SLOW_DISK, "TALLYVEX_SLOW_SYNC_MS": "1200",
                                "TALLYVEX_DEAD_STORE_MS": "2000",
                                "ASAN_OPTIONS": (asan + ":" if asan else "") + "verify_asan_link_order=0"})
            wid = d.window_of(app, "Tallyvex 1", timeout=20)
            type_name(d, wid, "Slowly saved")
            d.x("wmctrl", "-i", "-c", str(wid))
            code, err = finish(app, timeout=60)
            self.assertEqual((code, err), (0, ""))
            self.assertEqual(d.stored("Event Name"), "Slowly saved")
            self.assertEqual(d.stored("Instances"), "0")
        finally:
            d.close()


class LockHolderNamed(unittest.TestCase):
    def test_line_names_the_holder_as_seen_from_here(self):
        """Told to end while another copy holds the lock: the line names it
        by a pid that means it here, and a pid from another pid namespace
        (a container, a sandbox) is not passed off as one of ours."""
        if not os.path.exists(STORE_CLIENT):
            self.skipTest("store_client is built with the tests")
        for case in ("same pid namespace", "other pid namespace"):
            with self.subTest(case):
                d = Desktop()
                holder = None
                try:
                    wrapper = ["unshare", "--pid", "--fork", "--kill-child"] if case.startswith("other") else []
                    holder = subprocess.Popen(wrapper + [STORE_CLIENT, "hold-lock", "-"], env=d.env,
                                              stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                              stderr=subprocess.PIPE, text=True)
                    if holder.stdout.readline().strip() != "locked":
                        holder.wait()
                        self.skipTest("cannot hold the lock %s: %s" % (case, holder.stderr.read().strip()))
                    app = d.launch()
                    wid = d.window_of(app, "Tallyvex 1", timeout=20)
                    type_name(d, wid, "Waits")
                    d.x("wmctrl", "-i", "-c", str(wid))
                    poll("the window to go", lambda: all(w[0] != wid for w in d.windows()))
                    app.send_signal(signal.SIGTERM)
                    code, err = finish(app)
                    self.assertEqual(code, 1, err)
                    lines = err.splitlines()
                    self.assertEqual(len(lines), 1, err)
                    if case.startswith("same"):
                        self.assertIn("copy %d holds the settings lock" % holder.pid, lines[0])
                    else:
                        self.assertIn("a copy in another pid namespace holds the settings lock", lines[0])
                        self.assertNotRegex(lines[0], r"copy \d+ holds")
                finally:
                    if holder:
                        if holder.poll() is None:
                            holder.kill()
                        holder.wait()
                        for pipe in (holder.stdin, holder.stdout, holder.stderr):
                            pipe.close()
                    d.close()


if __name__ == "__main__":
    run_tests()
