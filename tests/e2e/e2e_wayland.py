"""The program on a native Wayland display (headless weston): it starts,
About opens as a child of the timer window, so the compositor places it
over its parent, its OK button closes it and it opens again, and SIGTERM
closes both once; nothing on stderr but the
protocol trace asked for. About is opened through AT-SPI, as there is no
input to send on a headless compositor. The window also closes whole while
Qt's frame thread, made slow, is still answering a frame. Run inside
dbus-run-session with Debian's python3."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from accessible import walk  # noqa: E402
from desktop import BINARY_DIR, TALLYVEX, kill_app, poll, run_tests, stop  # noqa: E402

try:
    import pyatspi
except ImportError:
    pyatspi = None

TRACE = re.compile(r"^\[\s*\d+\.\d+\]")
SOCKET = "tallyvex-e2e"
SLOW_FRAMES = os.path.join(BINARY_DIR, "tests", "support", "libtallyvex_slow_frames.so")
with open(os.path.join(BINARY_DIR, "packaging/app-id"), encoding="utf-8") as f:
    APP_ID = f.read().strip()


class Lines:
    """A pipe's lines, collected as they come."""

    def __init__(self, pipe):
        self.lines = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self.read, args=(pipe,), daemon=True)
        self.thread.start()

    def read(self, pipe):
        for line in pipe:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def snapshot(self):
        with self.lock:
            return list(self.lines)


def toplevels(lines):
    """{xdg_toplevel id: title} and {child id: parent id} from the trace."""
    titles, parents = {}, {}
    for line in lines:
        match = re.search(r'-> xdg_toplevel@(\d+)\.set_title\("(.*)"\)', line)
        if match:
            titles[match.group(1)] = match.group(2)
        match = re.search(r"-> xdg_toplevel@(\d+)\.set_parent\((?:xdg_toplevel@(\d+)|nil)\)", line)
        if match:
            parents[match.group(1)] = match.group(2)
    return titles, parents


@unittest.skipIf(shutil.which("weston") is None or pyatspi is None, "weston or pyatspi missing")
class Wayland(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="tallyvex-wayland-")
        runtime = os.path.join(self.home, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                        XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY=SOCKET, QT_QPA_PLATFORM="wayland")
        self.env.pop("DISPLAY", None)
        self.weston = subprocess.Popen(["weston", "--backend=headless-backend.so", "--socket=" + SOCKET,
                                        "--width=1024", "--height=768", "--idle-time=0"],
                                       env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        poll("weston", lambda: os.path.exists(os.path.join(runtime, SOCKET)) or self.weston.poll() is not None)
        self.assertIsNone(self.weston.poll(), "weston did not start")
        self.app = None

    def tearDown(self):
        if self.app:
            kill_app(self.app)
        stop(self.weston)
        shutil.rmtree(self.home, ignore_errors=True)

    def test_closes_whole_while_a_frame_is_answered(self):
        # The frame thread held inside its answer to the first frame: within
        # Qt's own frame timeout (100 ms) and past it, but well inside the
        # close's own limit for an unanswered frame (500 ms), which a loaded
        # machine would otherwise reach first.
        for delay_ms in (60, 250):
            with self.subTest(delay_ms=delay_ms):
                env = dict(self.env, WAYLAND_DEBUG="client", LD_PRELOAD=SLOW_FRAMES,
                           TALLYVEX_SLOW_FRAME_MS=str(delay_ms),
                           ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
                self.app = subprocess.Popen([TALLYVEX], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                            text=True)
                err = Lines(self.app.stderr)

                def answered():
                    asked = set()
                    for line in err.snapshot():
                        match = re.search(r"-> wl_surface@\d+\.frame\(new id wl_callback@(\d+)\)", line)
                        if match:
                            asked.add(match.group(1))
                        match = re.search(r"\] wl_callback@(\d+)\.done\(", line)
                        if match and match.group(1) in asked:
                            return True
                    return False
                # The trace line comes as the answer is dispatched, before
                # the held thread frees the callback.
                poll("a frame answered", answered)
                self.app.send_signal(signal.SIGTERM)
                code = self.app.wait(timeout=10)
                err.thread.join(timeout=5)
                self.app.stderr.close()
                others = [line for line in err.snapshot() if not TRACE.match(line)]
                self.assertEqual((code, others), (0, []))

    def control(self, role, name):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            candidate = desktop.getChildAtIndex(i)
            if candidate is not None and candidate.get_process_id() == self.app.pid:
                for acc in walk(candidate):
                    if acc.getRoleName() == role and acc.name == name:
                        return acc
        return None

    def test_about_opens_over_its_parent_and_sigterm_closes(self):
        self.app = subprocess.Popen([TALLYVEX], env=dict(self.env, WAYLAND_DEBUG="1",
                                                         QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1"),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        err = Lines(self.app.stderr)
        poll("the timer window", lambda: "Tallyvex 1" in toplevels(err.snapshot())[0].values())
        # Task bars and docks find the installed desktop entry by this id.
        poll("the desktop entry's id", lambda: any('.set_app_id("%s")' % APP_ID in line for line in err.snapshot()))

        about_command = poll("the About command on the accessibility bus", lambda: self.control("menu item", "About"),
                             timeout=20)
        about_command.queryAction().doAction(0)

        def about_parent():
            titles, parents = toplevels(err.snapshot())
            about = [i for i, title in titles.items() if title == "About"]
            return about and parents.get(about[0]) and titles.get(parents[about[0]])
        self.assertEqual(poll("About with a parent", about_parent), "Tallyvex 1")

        # OK takes it off the screen, once its frames are answered.
        poll("About's OK button", lambda: self.control("push button", "OK")).queryAction().doAction(0)
        about = [i for i, title in toplevels(err.snapshot())[0].items() if title == "About"][-1]
        poll("About's toplevel destroyed",
             lambda: any(re.search(r"-> xdg_toplevel@%s\.destroy\(\)" % about, line) for line in err.snapshot()))
        about_command.queryAction().doAction(0)
        poll("About again", lambda: sum('.set_title("About")' in line for line in err.snapshot()) == 2)

        self.app.send_signal(signal.SIGTERM)
        code = self.app.wait(timeout=10)
        err.thread.join(timeout=5)
        others = [line for line in err.snapshot() if not TRACE.match(line)]
        self.assertEqual((code, others), (0, []))


if __name__ == "__main__":
    run_tests()
