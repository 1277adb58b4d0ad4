"""The real binary under stress and bad input: many copies at once on a slow
disk and on busy cores, damaged settings, an unwritable store, and signals
in every state."""
import os
import shutil
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import BINARY_DIR, TALLYVEX, Desktop, finish, poll, run_tests  # noqa: E402

STORE_CLIENT = os.path.join(BINARY_DIR, "tests", "settings", "store_client")
SLOW_DISK = os.path.join(BINARY_DIR, "tests", "support", "libtallyvex_slow_disk.so")


def slow_disk(delay_ms):
    """The environment that slows fsync, fdatasync and rename by delay_ms."""
    asan = os.environ.get("ASAN_OPTIONS", "")
    return {"LD_PRELOAD": SLOW_DISK, "TALLYVEX_SLOW_SYNC_MS": str(delay_ms),
            "ASAN_OPTIONS": (asan + ":" if asan else "") + "verify_asan_link_order=0"}


def warnings(stderr):
    return [line for line in stderr.splitlines() if line.startswith("tallyvex.settings:")]


def readable_suppressions(options, folder):
    """A sanitizer's suppressions file may sit where the other user cannot
    read it (a clone under /root): hand that user a copy."""
    parts = []
    for part in options.split(":"):
        if part.startswith("suppressions="):
            copy = os.path.join(folder, os.path.basename(part.split("=", 1)[1].strip('"')))
            shutil.copyfile(part.split("=", 1)[1].strip('"'), copy)
            os.chmod(copy, 0o644)
            part = "suppressions=" + copy
        parts.append(part)
    return ":".join(parts)


class Stress(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop()
        self.conf_dir = os.path.join(self.desk.env["XDG_CONFIG_HOME"], "Tallyvex")

    def tearDown(self):
        self.desk.close()

    def write_conf(self, data):
        shutil.rmtree(self.conf_dir, ignore_errors=True)
        os.makedirs(self.conf_dir)
        with open(os.path.join(self.conf_dir, "Tallyvex.conf"), "wb") as f:
            f.write(data)

    def start_and_close(self, copies, delay_ms, busy=False):
        """Copies started together on a disk whose fsync and rename take
        delay_ms: numbered 1 to N, all counted, the count 0 once all have
        closed, and the next copy is 1. busy: every core is kept spinning
        meanwhile, as by a build."""
        d = self.desk
        spinners = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in
                    range(os.cpu_count() or 2)] if busy else []
        try:
            env = slow_disk(delay_ms)
            apps = [d.launch(env=env) for _ in range(copies)]
            pids = {app.pid for app in apps}
            # A copy may show "Tallyvex" for a moment while the number is on
            # its way; every one is numbered in the end.
            expected = sorted("Tallyvex %d" % n for n in range(1, copies + 1))
            windows = poll("%d numbered windows" % copies,
                           lambda: (w := [x for x in d.windows() if x[1] in pids]) and
                           sorted(name for _, _, name in w) == expected and w, timeout=120)
            poll("the stored count %d" % copies, lambda: d.stored("Instances") == str(copies), timeout=120)
            for wid, _, _ in windows:
                d.x("wmctrl", "-i", "-c", str(wid))
            for app in apps:
                code, err = finish(app, timeout=120)
                self.assertEqual(code, 0, err)
            self.assertEqual(d.stored("Instances"), "0")
            last = d.launch(env=env)
            wid = d.window_of(last, "Tallyvex 1", timeout=30)
            code, err = d.close_window(wid, last, timeout=30)
            self.assertEqual(code, 0, err)
        finally:
            for spinner in spinners:
                spinner.kill()
                spinner.wait()

    def test_copies_at_once_on_a_slow_disk(self):
        for copies, delay_ms in ((2, 1300), (12, 400), (32, 200)):
            with self.subTest(copies=copies, delay_ms=delay_ms):
                self.start_and_close(copies, delay_ms)

    def test_copies_at_once_with_every_core_busy(self):
        self.start_and_close(32, 0, busy=True)

    def test_bad_settings_start_run_and_close(self):
        cases = [
            ("random bytes", bytes((i * 7919 + 13) * 31 % 256 for i in range(4096)), "Tallyvex 1"),
            ("zeros", bytes(2048), "Tallyvex 1"),
            ("cut in half", b"[Instances]\n1=2\n[Event%20Na", "Tallyvex 1"),
            ("larger than 16 MiB", b"[Event%20Name]\n1=" + b"x" * (17 << 20) + b"\n", "Tallyvex 1"),
        ]
        d = self.desk
        for name, data, caption in cases:
            with self.subTest(name):
                self.write_conf(data)
                app = d.launch()
                wid = d.window_of(app, caption)
                d.keys(wid, "alt+s")
                code, err = d.close_window(wid, app)
                self.assertEqual(code, 0, err)
                self.assertEqual(len(warnings(err)), 1, err)
        # A count left wrong (by hand, or by copies killed long ago) is no
        # damage: the count comes from the copies alive, silently.
        for count in (b"abc", b"-3", b"99999", b"7"):
            with self.subTest(count=count):
                self.write_conf(b"[Instances]\n1=" + count + b"\n")
                app = d.launch()
                wid = d.window_of(app, "Tallyvex 1")
                poll("the count put right", lambda: d.stored("Instances") == "1")
                code, err = d.close_window(wid, app)
                self.assertEqual(code, 0, err)
                self.assertEqual(warnings(err), [])
                self.assertEqual(d.stored("Instances"), "0")

    @unittest.skipUnless(shutil.which("setpriv"), "setpriv is needed to run as another user")
    def test_unwritable_store_as_unprivileged_user(self):
        d = self.desk
        os.makedirs(self.conf_dir, exist_ok=True)
        os.chmod(self.conf_dir, 0o555)
        os.chmod(os.path.dirname(self.conf_dir), 0o555)
        runtime = os.path.join(d.home, "runtime-nobody")
        os.makedirs(runtime, mode=0o700)
        prefix = []
        if os.geteuid() == 0:
            os.chown(runtime, 65534, 65534)
            prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        env = dict(d.env, XDG_RUNTIME_DIR=runtime, HOME=runtime)
        env["LSAN_OPTIONS"] = readable_suppressions(env.get("LSAN_OPTIONS", ""), d.home)
        app = subprocess.Popen(prefix + [TALLYVEX], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True)
        d.apps.append(app)
        wid = d.window_of(app, "Tallyvex 1")
        d.keys(wid, "alt+s")
        d.x("xdotool", "windowminimize", str(wid))
        poll("the minimized caption to count", lambda: (d.caption(wid) or "") > "Tallyvex 1   00:00:00", timeout=5)
        code, err = d.close_window(wid, app)
        self.assertEqual(code, 0, err)
        self.assertEqual(len(warnings(err)), 1, err)
        self.assertEqual(os.listdir(self.conf_dir), [])

    def test_signals_run_the_close_handler_once(self):
        d = self.desk
        for signame in ("SIGTERM", "SIGINT", "SIGHUP"):
            for state in ("minimized", "paused", "about open"):
                with self.subTest(signal=signame, state=state):
                    # Two others running: a second decrement would show.
                    shutil.rmtree(self.conf_dir, ignore_errors=True)
                    others = [subprocess.Popen([STORE_CLIENT, "hold"], env=d.env, stdin=subprocess.PIPE,
                                               stdout=subprocess.PIPE, text=True) for _ in range(2)]
                    self.assertEqual(sorted(o.stdout.readline().strip() for o in others), ["1", "2"])
                    app = d.launch()
                    wid = d.window_of(app, "Tallyvex 3")
                    d.activate(wid)
                    d.x("xdotool", "mousemove", "--window", str(wid), "150", "35", "click", "1")
                    d.x("xdotool", "type", "--delay", "5", "Signal " + signame)
                    if state == "minimized":
                        d.x("xdotool", "windowminimize", str(wid))
                        d.wait_caption(wid, r"Tallyvex 3   00:00:00")
                    elif state == "paused":
                        d.x("xdotool", "key", "--clearmodifiers", "alt+s", "alt+p")
                    else:
                        d.x("xdotool", "key", "--clearmodifiers", "alt+a")
                        d.window_of(app, "About")
                    app.send_signal(getattr(signal, signame))
                    code, err = finish(app)
                    self.assertEqual(code, 0, err)
                    self.assertEqual(err, "")
                    self.assertEqual(d.stored("Instances"), "2")
                    self.assertEqual(d.stored("Event Name"), "Signal " + signame)
                    for other in others:
                        other.stdin.close()
                        other.wait(timeout=10)
                        other.stdout.close()


if __name__ == "__main__":
    run_tests()
