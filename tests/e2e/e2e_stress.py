"""The real binary under stress and bad input: many copies at once, damaged
settings, an unwritable store, and signals in every state."""
import os
import shutil
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import TALLYVEX, Desktop, finish, poll, run_tests  # noqa: E402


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

    def test_32_copies_at_once(self):
        d = self.desk
        apps = [d.launch() for _ in range(32)]
        pids = {app.pid for app in apps}
        windows = poll("32 windows", lambda: (w := [x for x in d.windows() if x[1] in pids]) and len(w) == 32 and w,
                       timeout=60)
        self.assertEqual(sorted(name for _, _, name in windows), sorted("Tallyvex %d" % n for n in range(1, 33)))
        self.assertEqual(d.stored("Instances"), "32")
        for wid, _, _ in windows:
            d.x("wmctrl", "-i", "-c", str(wid))
        for app in apps:
            self.assertEqual(finish(app, timeout=30)[0], 0)
        self.assertEqual(d.stored("Instances"), "0")
        last = d.launch()
        d.window_of(last, "Tallyvex 1")
        last.send_signal(signal.SIGTERM)
        self.assertEqual(finish(last)[0], 0)

    def test_bad_settings_start_run_and_close(self):
        cases = [
            ("random bytes", bytes((i * 7919 + 13) * 31 % 256 for i in range(4096)), "Tallyvex 1"),
            ("zeros", bytes(2048), "Tallyvex 1"),
            ("cut in half", b"[Instances]\n1=2\n[Event%20Na", "Tallyvex 1"),
            ("count abc", b"[Instances]\n1=abc\n", "Tallyvex 1"),
            ("count -3", b"[Instances]\n1=-3\n", "Tallyvex -2"),
            ("count 99999", b"[Instances]\n1=99999\n", "Tallyvex 32767"),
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
                    # Two others "running": a second decrement would show.
                    self.write_conf(b"[Instances]\n1=2\n")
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


if __name__ == "__main__":
    run_tests()
