"""The program on a native Wayland display (headless sway): choosing About
while it is open asks the compositor to activate it (xdg-activation), as
any Qt program does that calls requestActivate() on its second window.
Keys come from wtype; the request is read from the protocol trace. A
running timer moved to a workspace out of sight, where sway answers none
of its frames, still ends at SIGTERM."""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import TALLYVEX, kill_app, poll, run_tests, stop  # noqa: E402
from e2e_wayland import Lines, toplevels  # noqa: E402

def surface_of(lines, title):
    """The wl_surface id of the toplevel titled title, from the trace."""
    surfaces, toplevel_of = {}, {}
    for line in lines:
        match = re.search(r"-> xdg_wm_base@\d+\.get_xdg_surface\(new id xdg_surface@(\d+), wl_surface@(\d+)\)", line)
        if match:
            surfaces[match.group(1)] = match.group(2)
        match = re.search(r"-> xdg_surface@(\d+)\.get_toplevel\(new id xdg_toplevel@(\d+)\)", line)
        if match:
            toplevel_of[match.group(2)] = surfaces.get(match.group(1))
    titles = toplevels(lines)[0]
    found = [toplevel_of.get(t) for t, name in titles.items() if name == title]
    return found[-1] if found else None


MISSING = [p for p in ("sway", "swaymsg", "wtype", "setpriv") if shutil.which(p) is None]


@unittest.skipIf(MISSING, " and ".join(MISSING) + " missing")
class Sway(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="tallyvex-sway-")
        runtime = os.path.join(self.home, "runtime")
        os.makedirs(runtime, mode=0o700)
        config = os.path.join(self.home, "sway.conf")
        with open(config, "w") as f:
            f.write("output HEADLESS-1 resolution 1024x768\n")
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                        XDG_RUNTIME_DIR=runtime, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                        WLR_RENDERER="pixman", QT_QPA_PLATFORM="wayland")
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK"):
            self.env.pop(name, None)
        command = ["sway", "--config", config]
        if os.getuid() == 0:
            # sway refuses to run as root; the program may.
            os.chown(runtime, 65534, 65534)
            os.chmod(self.home, 0o755)
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
        self.sway = subprocess.Popen(command, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def socket():
            if self.sway.poll() is not None:
                raise AssertionError("sway ended at start")
            names = os.listdir(runtime)
            wayland = [n for n in names if re.fullmatch(r"wayland-\d+", n)]
            ipc = [n for n in names if n.startswith("sway-ipc.")]
            return wayland and ipc and (wayland[0], os.path.join(runtime, ipc[0]))
        display, ipc = poll("sway", socket)
        self.env.update(WAYLAND_DISPLAY=display, SWAYSOCK=ipc)
        # A headless sway has no keyboard; each wtype brings one for as long
        # as it runs. This one stays, so the program has a keyboard from the
        # start and the keys sent later reach it.
        self.keyboard = subprocess.Popen(["wtype", "-s", "600000"], env=self.env)
        poll("a keyboard on the seat",
             lambda: '"keyboard"' in subprocess.run(["swaymsg", "-t", "get_inputs"], env=self.env,
                                                    capture_output=True, text=True).stdout)
        self.app = None

    def tearDown(self):
        if self.app:
            kill_app(self.app)
        self.keyboard.kill()
        self.keyboard.wait()
        stop(self.sway)
        shutil.rmtree(self.home, ignore_errors=True)

    def node(self, wanted):
        """The first node of sway's tree for which wanted is true."""
        out = subprocess.run(["swaymsg", "-t", "get_tree"], env=self.env, capture_output=True, text=True).stdout
        nodes = [json.loads(out)] if out else []
        while nodes:
            node = nodes.pop()
            if wanted(node):
                return node
            nodes += node.get("nodes", []) + node.get("floating_nodes", [])
        return {}

    def focused(self):
        return self.node(lambda node: node.get("focused")).get("name")

    def start(self):
        """Starts the program with the protocol traced; its stderr's lines."""
        self.app = subprocess.Popen([TALLYVEX], env=dict(self.env, WAYLAND_DEBUG="1"), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, text=True)
        err = Lines(self.app.stderr)
        poll("the timer window and a keyboard",
             lambda: "Tallyvex 1" in toplevels(err.snapshot())[0].values()
             and any(".get_keyboard(" in line for line in err.snapshot()))
        return err

    def focus_timer(self):
        # The window is known to sway once it has drawn its first frame, and
        # a window that appears meanwhile takes the focus: asked until the
        # timer window has it.
        def focus():
            subprocess.run(["swaymsg", '[title="^Tallyvex 1$"] focus'], env=self.env, capture_output=True)
            return self.focused() == "Tallyvex 1"
        poll("the timer window focused", focus)

    def choose_about(self):
        self.focus_timer()
        subprocess.run(["wtype", "-M", "alt", "a", "-m", "alt"], env=self.env, check=True)

    def test_ends_with_its_frames_unanswered(self):
        err = self.start()
        surface = surface_of(err.snapshot(), "Tallyvex 1")
        frame = re.compile(r"-> wl_surface@%s\.frame\(new id wl_callback@(\d+)\)" % surface)

        def last_frame():
            """(line, callback, answered) of the last frame asked for."""
            lines = err.snapshot()
            asked = [(at, frame.search(line).group(1)) for at, line in enumerate(lines) if frame.search(line)]
            if not asked:
                return None
            at, callback = asked[-1]
            done = re.compile(r"\] wl_callback@%s\.done\(" % callback)
            return at, callback, any(done.search(line) for line in lines[at + 1:])

        self.focus_timer()
        started = len(err.snapshot())
        subprocess.run(["wtype", "-M", "alt", "s", "-m", "alt"], env=self.env, check=True)
        # The clock runs: it draws again each second.
        poll("a frame of the running clock", lambda: (last_frame() or (0,))[0] > started)
        subprocess.run(["swaymsg", '[title="^Tallyvex 1$"] move to workspace hidden'], env=self.env, check=True,
                       capture_output=True)
        poll("the window out of sight",
             lambda: self.node(lambda node: node.get("name") == "Tallyvex 1").get("visible") is False)
        # A workspace out of sight gets no frames answered. The last frame,
        # unanswered in 25 looks in a row, is held back, not on its way.
        streak = []

        def held_back():
            last = last_frame()
            if last and not last[2] and streak[-1:] in ([], [last[1]]):
                streak.append(last[1])
            else:
                streak.clear()
            return len(streak) >= 25 and last
        at, callback, _ = poll("a frame held back", held_back)
        self.app.send_signal(signal.SIGTERM)
        self.assertEqual(self.app.wait(timeout=10), 0)
        err.thread.join(timeout=5)
        # Up to the id's next use: the program frees the callback as it ends.
        answer = None
        for line in err.snapshot()[at + 1:]:
            if "new id wl_callback@%s)" % callback in line:
                break
            if re.search(r"\] wl_callback@%s\.done\(" % callback, line):
                answer = line
        self.assertIsNone(answer, "sway answered the frame: the case is not the one meant")

    def test_about_chosen_again_asks_to_be_activated(self):
        err = self.start()
        self.choose_about()
        about = poll("About's surface", lambda: surface_of(err.snapshot(), "About"))
        poll("About shown and focused by sway", lambda: self.focused() == "About")
        before = len(err.snapshot())
        self.choose_about()

        def activation():
            return [line for line in err.snapshot()[before:]
                    if re.search(r"-> xdg_activation_v1@\d+\.activate\(.*, wl_surface@%s\)" % about, line)]
        poll("an xdg_activation_v1.activate request for About", activation)
        self.assertEqual(list(toplevels(err.snapshot())[0].values()).count("About"), 1)

        self.app.send_signal(signal.SIGTERM)
        self.assertEqual(self.app.wait(timeout=10), 0)


if __name__ == "__main__":
    run_tests()
