"""A throwaway X desktop (Xvfb and a window manager, openbox unless told
otherwise) for end-to-end tests.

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


# How each window manager is started on a fresh display, and whether it
# speaks EWMH (the _NET_* hints). The ones that do announce themselves with
# _NET_SUPPORTING_WM_CHECK, twm only with its icon manager. "none" is a bare
# X server. The desktop ones get a session bus of their own.
WINDOW_MANAGERS = {
    "openbox": (["openbox"], True),
    "xfwm4": (["dbus-run-session", "--", "xfwm4", "--compositor=off"], True),
    "metacity": (["dbus-run-session", "--", "metacity"], True),
    "fluxbox": (["fluxbox"], True),
    "icewm": (["icewm"], True),
    "twm": (["twm"], False),
    "mutter": (["dbus-run-session", "--", "mutter", "--x11", "--replace"], True),
    "kwin": (["dbus-run-session", "--", "kwin_x11", "--replace"], True),
    "none": (None, False),
}


def window_manager_missing(wm):
    """The program a window manager row needs when it is not installed."""
    command = WINDOW_MANAGERS[wm][0]
    if command is None:
        return None
    for program in command:
        if not program.startswith("-") and shutil.which(program) is None:
            return program
    return None


class Desktop:
    def __init__(self, width=1024, height=768, wm="openbox", resources=None):
        self.width, self.height = width, height
        self.wm_name = wm
        command, self.ewmh = WINDOW_MANAGERS[wm]
        self.home = tempfile.mkdtemp(prefix="tallyvex-e2e-")
        os.chmod(self.home, 0o755)
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % (width, height), "-nolisten", "tcp",
             # A server that resets when its last client leaves refuses the
             # next one for a moment.
             "-noreset"],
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
        self.env.pop("WAYLAND_DISPLAY", None)
        # The first key sent through XTEST switches the server's keyboard to
        # the XTEST device's key map, and window managers answer the mapping
        # change by grabbing their keys anew: a key such as Alt+F4 sent in
        # between reaches the program instead. Switch before any of them runs.
        self.x("xdotool", "key", "shift")
        if resources:
            # X resources (Xft.dpi) the window manager starts with.
            self.resources(resources)
        self.wm = None
        if command:
            # Each in a process group of its own, so the session bus that
            # some bring along goes with them.
            log = os.path.join(self.home, "wm.log")
            with open(log, "w") as out:
                self.wm = subprocess.Popen(command, env=self.env, stdout=out, stderr=out, start_new_session=True)

            def ready():
                if self.wm.poll() is not None:
                    with open(log, encoding="utf-8", errors="replace") as f:
                        raise AssertionError("%s ended at start: %s" % (wm, f.read()))
                if self.ewmh:
                    return "window id" in self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False)
                return "TWM Icon Manager" in self.x("xwininfo", "-root", "-tree", check=False)
            poll(wm, ready, timeout=20)
        self.apps = []
        self.monitors = {"screen": (0, 0, width, height)}
        self.primary = "screen"

    def x(self, *args, check=True):
        result = subprocess.run(args, env=self.env, capture_output=True, text=True)
        if check and result.returncode != 0:
            raise AssertionError("%s failed: %s" % (" ".join(args), result.stderr))
        return result.stdout

    def resources(self, text):
        """Replaces the X resources (RESOURCE_MANAGER) with text."""
        subprocess.run(["xrdb", "-load", "-"], input=text, env=self.env, check=True, text=True,
                       capture_output=True)

    def set_monitors(self, monitors, primary):
        """Replaces the RandR monitors with monitors, (name, x, y, width,
        height) in the server's pixels; the primary takes the server's one
        output (mutter makes the monitor of that output the primary one),
        the others none. Needs a server started with -noreset."""
        for line in self.x("xrandr", "--listmonitors").splitlines()[1:]:
            name = line.split()[1].lstrip("+*")
            if name != "screen":
                self.x("xrandr", "--delmonitor", name)
        for name, x, y, w, h in sorted(monitors, key=lambda m: m[0] != primary):
            # Millimetres for 96 dots per inch.
            geometry = "%d/%dx%d/%d+%d+%d" % (w, w * 254 // 960, h, h * 254 // 960, x, y)
            self.x("xrandr", "--setmonitor", ("*" if name == primary else "") + name, geometry,
                   "screen" if name == primary else "none")
        self.monitors = {name: (x, y, w, h) for name, x, y, w, h in monitors}
        self.primary = primary

    def monitor_at(self, point):
        """The name of the monitor that holds point."""
        for name, (x, y, w, h) in self.monitors.items():
            if x <= point[0] < x + w and y <= point[1] < y + h:
                return name
        return None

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
        if not self.ewmh:
            # No client list to ask: the program's own windows by class.
            for wid in self.x("xdotool", "search", "--class", "^tallyvex$", check=False).split():
                props = self.x("xprop", "-id", wid, "_NET_WM_PID", "_NET_WM_NAME", check=False)
                pid = re.search(r"_NET_WM_PID\(CARDINAL\) = (\d+)", props)
                name = re.search(r'_NET_WM_NAME\(UTF8_STRING\) = "(.*)"', props)
                if pid:
                    found.append((int(wid), int(pid.group(1)), name.group(1) if name else ""))
            return found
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

    def geometry(self, wid):
        """(x, y, width, height, border) of a window."""
        info = self.x("xwininfo", "-id", str(wid))
        return tuple(int(re.search(pattern + r":\s+(-?\d+)", info).group(1))
                     for pattern in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height",
                                     "Border width"))

    def frame(self, wid):
        """Outer frame (x, y, width, height), decorations included: from
        _NET_FRAME_EXTENTS where the window manager sets it, else from the
        frame window it put the client in."""
        extents = self.x("xprop", "-id", str(wid), "_NET_FRAME_EXTENTS", check=False)
        match = re.search(r"= (\d+), (\d+), (\d+), (\d+)", extents)
        if match or self.ewmh:
            x, y, w, h, _ = self.geometry(wid)
            left, right, top, bottom = (int(v) for v in match.groups()) if match else (0, 0, 0, 0)
            return (x - left, y - top, w + left + right, h + top + bottom)
        # xwininfo gives the outer corner of the border and the size inside it.
        x, y, w, h, border = self.geometry(self.toplevel(wid))
        return (x, y, w + 2 * border, h + 2 * border)

    def toplevel(self, wid):
        """The window's ancestor that sits on the root window (itself when
        nothing reparented it)."""
        root = int(re.search(r"Window id: (0x[0-9a-f]+)", self.x("xwininfo", "-root")).group(1), 16)
        while True:
            parent = int(re.search(r"Parent window id: (0x[0-9a-f]+)",
                                   self.x("xwininfo", "-tree", "-id", str(wid))).group(1), 16)
            if parent in (root, 0):
                return wid
            wid = parent

    def above(self, upper, lower):
        """Whether upper is stacked above lower (xwininfo lists the root's
        children top first)."""
        out = self.x("xwininfo", "-root", "-children")
        order = [int(wid, 16) for wid in re.findall(r"^\s+(0x[0-9a-f]+)", out, re.M)]
        return order.index(self.toplevel(upper)) < order.index(self.toplevel(lower))

    def active(self):
        """The window that has the focus, as the window manager sees it."""
        if self.ewmh:
            match = re.search(r"window id # (0x[0-9a-f]+)", self.x("xprop", "-root", "_NET_ACTIVE_WINDOW", check=False))
            return int(match.group(1), 16) if match else None
        return self.focus()

    def activate(self, wid):
        if self.ewmh:
            self.x("xdotool", "windowactivate", "--sync", str(wid))
        else:
            # Without EWMH nobody hands out the focus on request; the
            # pointer goes along, since twm's focus follows it.
            self.x("xdotool", "windowraise", str(wid), "mousemove", "--window", str(wid), "4", "4",
                   "windowfocus", "--sync", str(wid))
        # The window manager may announce the window active before the X
        # focus has moved to it; keys sent in between go elsewhere.
        poll("window %d to be active and focused" % wid, lambda: self.active() == wid and self.focus() == wid)

    def focus(self):
        """The window that has the X input focus."""
        out = self.x("xdotool", "getwindowfocus", check=False).strip()
        return int(out) if out.isdigit() else None

    def state(self, wid):
        """ICCCM WM_STATE: "Normal", "Iconic" or None."""
        match = re.search(r"window state: (\w+)", self.x("xprop", "-id", str(wid), "WM_STATE", check=False))
        return match.group(1) if match else None

    def minimize(self, wid):
        self.x("xdotool", "windowminimize", str(wid))
        poll("window %d to be minimized" % wid, lambda: self.state(wid) == "Iconic")

    def restore(self, wid):
        """Brings a minimized window back as its icon or task bar entry does."""
        if self.ewmh:
            self.activate(wid)
        else:
            self.x("xdotool", "windowmap", str(wid))
            poll("window %d to be restored" % wid, lambda: self.state(wid) == "Normal")
            self.activate(wid)

    def icon_names(self, wid):
        """(WM_ICON_NAME, _NET_WM_ICON_NAME)."""
        names = []
        for prop in ("WM_ICON_NAME", "_NET_WM_ICON_NAME"):
            match = re.search(r'= "(.*)"$', self.x("xprop", "-id", str(wid), prop, check=False).strip())
            names.append(match.group(1) if match else None)
        return tuple(names)

    def keys(self, wid, *keys):
        self.activate(wid)
        self.x("xdotool", "key", "--clearmodifiers", *keys)

    def stored(self, section):
        """The raw value stored under section/1, or None."""
        return stored_in(os.path.join(self.env["XDG_CONFIG_HOME"], "Tallyvex"), section)

    def close(self):
        for app in self.apps:
            kill_app(app)
        if self.wm:
            self.end(self.wm, lambda sig: os.killpg(self.wm.pid, sig))
        self.end(self.xvfb, self.xvfb.send_signal)
        shutil.rmtree(self.home, ignore_errors=True)

    @staticmethod
    def end(proc, send):
        try:
            send(signal.SIGTERM)
            proc.wait(timeout=5)
        except ProcessLookupError:
            proc.wait()
        except subprocess.TimeoutExpired:
            send(signal.SIGKILL)
            proc.wait()


def stored_in(folder, section):
    """The raw value stored under section/1 in folder's Tallyvex.conf, or
    None."""
    path = os.path.join(folder, "Tallyvex.conf")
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


def kill_app(app):
    """Kills a copy of the program still running and closes its pipes."""
    if app.poll() is None:
        app.kill()
    app.wait()
    for pipe in (app.stdout, app.stderr):
        if pipe:
            pipe.close()


def stop(proc):
    """Ends a helper process (a compositor, say): politely, then for sure."""
    Desktop.end(proc, proc.send_signal)


def finish(app, timeout=10):
    """Waits for the program to end; returns (exit code, stderr)."""
    try:
        code = app.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise AssertionError("the program did not end within %d s" % timeout)
    return code, app.stderr.read()


def thread_stats(pid):
    """Each thread of pid as (thread id, the fields of its /proc stat after
    the name); empty once the process is gone."""
    try:
        tasks = sorted(os.listdir("/proc/%d/task" % pid))
    except FileNotFoundError:
        return []
    found = []
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/stat" % (pid, task)) as f:
                found.append((task, f.read().rsplit(")", 1)[1].split()))
        except (FileNotFoundError, ProcessLookupError, IndexError):
            continue
    return found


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
