"""A throwaway X desktop (Xvfb and openbox) for end-to-end tests.

Everything waits by polling with a deadline; nothing sleeps to wait for a
window or a caption.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

BINARY_DIR = os.environ.get("TALLYVEX_BINARY_DIR", os.path.join(os.path.dirname(__file__), "../../build"))
TALLYVEX = os.environ.get("TALLYVEX", os.path.join(BINARY_DIR, "tallyvex"))


def poll(what, probe, timeout=10.0):
    """Calls probe until it returns something true; fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)


class Desktop:
    def __init__(self, width=1024, height=768):
        self.width, self.height = width, height
        self.home = tempfile.mkdtemp(prefix="tallyvex-e2e-")
        os.chmod(self.home, 0o755)
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % (width, height), "-nolisten", "tcp"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        runtime = os.path.join(self.home, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.env = dict(os.environ, DISPLAY=self.display, HOME=self.home,
                        XDG_CONFIG_HOME=os.path.join(self.home, "config"), XDG_RUNTIME_DIR=runtime)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.wm = subprocess.Popen(["openbox"], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        poll("openbox", lambda: "window id" in self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False))
        self.apps = []

    def x(self, *args, check=True):
        result = subprocess.run(args, env=self.env, capture_output=True, text=True)
        if check and result.returncode != 0:
            raise AssertionError("%s failed: %s" % (" ".join(args), result.stderr))
        return result.stdout

    def launch(self, binary=TALLYVEX, env=None, wrapper=()):
        """Starts the program (under wrapper, a command such as valgrind)."""
        app = subprocess.Popen(list(wrapper) + [binary], env=dict(self.env, **(env or {})), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
        self.apps.append(app)
        return app

    def close_window(self, wid, app, timeout=10):
        """Closes the window the way the window manager does and waits for
        the program to end; returns (exit code, stderr)."""
        self.x("wmctrl", "-i", "-c", str(wid))
        return finish(app, timeout)

    def windows(self):
        """Managed top-level windows: (id, pid, title)."""
        found = []
        for line in self.x("wmctrl", "-lp", check=False).splitlines():
            parts = line.split(None, 4)
            if len(parts) >= 4:
                found.append((int(parts[0], 16), int(parts[2]), parts[4] if len(parts) > 4 else ""))
        return found

    def window_of(self, app, title=None, timeout=10.0):
        def probe():
            for wid, pid, name in self.windows():
                if pid == app.pid and (title is None or re.fullmatch(title, name)):
                    return wid
            return None
        return poll("a window of pid %d titled %s" % (app.pid, title), probe, timeout)

    def caption(self, wid):
        out = self.x("xprop", "-id", str(wid), "_NET_WM_NAME", check=False)
        match = re.search(r'= "(.*)"$', out.strip())
        return match.group(1) if match else None

    def wait_caption(self, wid, expected):
        poll("caption %r (now %r)" % (expected, self.caption(wid)),
             lambda: re.fullmatch(expected, self.caption(wid) or ""))
        return self.caption(wid)

    def frame(self, wid):
        """Outer frame (x, y, width, height), decorations included."""
        info = self.x("xwininfo", "-id", str(wid))
        x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
        y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
        w = int(re.search(r"Width:\s+(\d+)", info).group(1))
        h = int(re.search(r"Height:\s+(\d+)", info).group(1))
        extents = self.x("xprop", "-id", str(wid), "_NET_FRAME_EXTENTS", check=False)
        match = re.search(r"= (\d+), (\d+), (\d+), (\d+)", extents)
        left, right, top, bottom = (int(v) for v in match.groups()) if match else (0, 0, 0, 0)
        return (x - left, y - top, w + left + right, h + top + bottom)

    def activate(self, wid):
        self.x("xdotool", "windowactivate", "--sync", str(wid))
        poll("window %d to be active" % wid,
             lambda: ("0x%x" % wid) in self.x("xprop", "-root", "_NET_ACTIVE_WINDOW", check=False))

    def keys(self, wid, *keys):
        self.activate(wid)
        self.x("xdotool", "key", "--clearmodifiers", *keys)

    def stored(self, section):
        """The raw value stored under section/1, or None."""
        path = os.path.join(self.env["XDG_CONFIG_HOME"], "Tallyvex", "Tallyvex.conf")
        if not os.path.exists(path):
            return None
        current = None
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if line.startswith("["):
                    current = line[1:-1].replace("%20", " ")
                elif current == section and line.startswith("1="):
                    return line[2:]
        return None

    def close(self):
        for app in self.apps:
            if app.poll() is None:
                app.kill()
            app.wait()
            app.stdout.close()
            app.stderr.close()
        for proc in (self.wm, self.xvfb):
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        shutil.rmtree(self.home, ignore_errors=True)


def finish(app, timeout=10):
    """Waits for the program to end; returns (exit code, stderr)."""
    try:
        code = app.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise AssertionError("the program did not end within %d s" % timeout)
    return code, app.stderr.read()


SKIPPED = 77  # CTest's SKIP_RETURN_CODE for these tests


def run_tests():
    """unittest.main(), but a run in which every case was skipped exits with
    SKIPPED, so CTest shows it as skipped rather than passed."""
    program = unittest.main(verbosity=2, exit=False)
    result = program.result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun and len(result.skipped) == result.testsRun:
        sys.exit(SKIPPED)
    sys.exit(0)
