"""The command line: --help and --version answer without a display; without
one anything else is refused with one line and status 2; with one, Qt takes
its own options and whatever it leaves is refused the same way. None of it
touches the settings. The two options that would change the title or mirror
the layout are taken out with a note."""
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import TALLYVEX, Desktop, poll, run_tests  # noqa: E402

DECOY = b"[Event%20Name]\n1=my real event\n\n[Instances]\n1=0\n"
VERSION = r"Tallyvex 1\.1\.2\n"
HELP = r"Usage: .*tallyvex \[options\]\n(.*\n)+"
NO_DISPLAY = ": DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset"

# (arguments, exit status, stdout pattern, the one line on stderr or None),
# with no display in the environment.
WITHOUT_DISPLAY = [
    (["--version"], 0, VERSION, None),
    (["-v"], 0, VERSION, None),
    (["--help"], 0, HELP, None),
    (["-platform", "xcb", "--version"], 0, VERSION, None),
    # Before Qt has taken its own, nothing can be told unknown.
    (["--bogus", "--help"], 0, HELP, None),
    (["--bogus"], 2, "", "no display for option '--bogus'" + NO_DISPLAY),
    (["-style", "fusion"], 2, "", "no display for option '-style'" + NO_DISPLAY),
    (["-reverse"], 2, "", "no display for option '-reverse'" + NO_DISPLAY),
    (["-platform"], 2, "", "option '-platform' needs a value"),
    (["notes.txt"], 2, "", "unexpected argument 'notes.txt'"),
    (["-qwindowtitle"], 2, "", "option '-qwindowtitle' needs a value"),
]

# With a display: (arguments, the line on stderr) for what Qt leaves.
REFUSED_BY_DISPLAY = [
    (["--bogus"], "unknown option '--bogus'"),
    (["-bogus", "-style", "fusion"], "unknown option '-bogus'"),
    (["--style=fusion", "notes.txt"], "unexpected argument 'notes.txt'"),
    (["--", "--help"], "unexpected argument '--help'"),
    # Qt reads no value after '=' for these, and without its value it
    # leaves -stylesheet.
    (["-platform=xcb"], "unknown option '-platform=xcb'"),
    (["-qwindowtitle=Foo"], "unknown option '-qwindowtitle=Foo'"),
    (["-stylesheet"], "unknown option '-stylesheet'"),
    (["-session"], "unknown option '-session'"),
    # The notes for the ignored options wait for Qt: a refusal stays one line.
    (["-reverse", "-qwindowtitle", "Foo", "--bogus"], "unknown option '--bogus'"),
]

# Options Qt 4 took on X11 and Qt 6 takes nowhere on Linux, with a value
# where they had one: Qt leaves them, so they are refused.
NOT_QT_6 = [["-fn", "fixed"], ["-font", "fixed"], ["-bg", "red"], ["-fg", "red"], ["-btn", "red"],
            ["-ncols", "8"], ["-cmap"], ["-sync"], ["-im", "xim"], ["-inputstyle", "root"],
            ["-dialogs=none"], ["-fontengine=freetype"]]

# (arguments, the display goes on the command line, the instance half of
# the window's class, the ignored options as noted, what else Qt reports on
# stderr as the program ends): each opens the timer window with its own title.
OPENS_THE_WINDOW = [
    (["-qwindowtitle", "Foo", "--title", "Bar", "-reverse", "-name", "probe-instance", "-style", "fusion"], False,
     "probe-instance", ["-qwindowtitle Foo", "--title Bar", "-reverse"], None),
    (["--style=fusion", "-stylesheet=%(qss)s", "--nograb", "-platformtheme", "none", "--qmljsdebugger=port:0",
      "--widgetcount", "--session", "probe_1", "--"], True, "tallyvex", [], "Widgets left:"),
]


def snapshot(root):
    """Every file and folder under root with its bytes and modification time."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            content = None
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    content = f.read()
            found[os.path.relpath(path, root)] = (info.st_mode, info.st_mtime_ns, content)
    return found


class Refusals(unittest.TestCase):
    """A home and a settings folder holding a decoy, both to stay as they are."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tallyvex-cli-")
        self.home = os.path.join(self.root, "home")
        self.config = os.path.join(self.root, "config")
        os.makedirs(os.path.join(self.config, "Tallyvex"))
        os.makedirs(self.home)
        with open(os.path.join(self.config, "Tallyvex", "Tallyvex.conf"), "wb") as f:
            f.write(DECOY)

    def tearDown(self):
        shutil.rmtree(self.root)

    def check(self, arguments, env, status, out, err, settings_only=False):
        """Runs the program; its status, stdout and one stderr line (or none)
        are as given, and the settings are untouched."""
        watched = self.config if settings_only else self.root
        before = snapshot(watched)
        result = subprocess.run([TALLYVEX] + arguments, env=env, capture_output=True, text=True, timeout=20)
        self.assertEqual(result.returncode, status, result.stderr)
        self.assertRegex(result.stdout, "^" + out + "$" if out else "^$")
        expected = r"^.*tallyvex: %s\n$" % re.escape(err) if err is not None else "^$"
        self.assertRegex(result.stderr, expected)
        self.assertEqual(snapshot(watched), before)
        # Without XDG_CONFIG_HOME the store would be under HOME.
        self.assertFalse(os.path.exists(os.path.join(self.home, ".config", "Tallyvex")))
        return result


class WithoutDisplay(Refusals):
    def setUp(self):
        super().setUp()
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME")}
        self.env["HOME"] = self.home

    def test_answers_and_refusals_need_no_display_and_leave_the_settings_alone(self):
        for xdg in (True, False):
            env = dict(self.env, XDG_CONFIG_HOME=self.config) if xdg else self.env
            for arguments, status, out, err in WITHOUT_DISPLAY:
                with self.subTest(arguments=arguments, xdg_config_home=xdg):
                    self.check(arguments, env, status, out, err)
        self.assertEqual(os.listdir(self.home), [])

    def test_help_lists_the_options(self):
        text = self.check(["--help"], self.env, 0, HELP, None).stdout
        for option in ("-h, --help", "-v, --version", "-platform", "-display", "-style", "-session", "-qwindowtitle",
                       "-title", "-reverse"):
            self.assertIn(option, text)
        self.assertTrue(all(len(line) <= 80 for line in text.splitlines()), text)

    def test_an_answer_lost_on_a_full_disk_is_a_failure(self):
        for arguments, what in ((["--version"], "version"), (["--help"], "help")):
            with self.subTest(arguments=arguments), open("/dev/full", "w") as full:
                result = subprocess.run([TALLYVEX] + arguments, env=self.env, stdout=full, stderr=subprocess.PIPE,
                                        text=True, timeout=20)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertRegex(result.stderr, r"^.*tallyvex: cannot write the %s: No space left on device\n$" % what)

    def test_a_nameless_start_still_names_the_program(self):
        """A launcher may give an empty argv[0]; the line still begins with the name."""
        result = subprocess.run(["", "--bogus"], executable=TALLYVEX, env=self.env, capture_output=True, text=True,
                                timeout=20)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr, "tallyvex: no display for option '--bogus'" + NO_DISPLAY + "\n")


def dead_display():
    """A display number no X server listens on, by file or abstract socket,
    and far above those Xvfb -displayfd hands out, so none starts there."""
    with open("/proc/net/unix") as f:
        sockets = f.read()
    return next(":%d" % n for n in range(60000, 60100)
                if not os.path.exists("/tmp/.X11-unix/X%d" % n) and "/.X11-unix/X%d\n" % n not in sockets)


class NoWindowSystem(Refusals):
    """A display that is gone, or a platform that cannot start, ends the
    start with one line of ours after Qt's and status 1, not Qt's abort."""

    def test_no_window_system_is_no_crash(self):
        dead = dead_display()
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE")}
        env.update(HOME=self.home, XDG_CONFIG_HOME=self.config)
        rows = [
            ({"DISPLAY": dead}, []),
            ({}, ["-display", dead]),
            ({"QT_QPA_PLATFORM": "no-such-platform"}, []),
            ({"QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": "tallyvex-no-such-socket"}, []),
        ]
        for variables, arguments in rows:
            with self.subTest(variables=variables, arguments=arguments):
                result = subprocess.run([TALLYVEX] + arguments, env=dict(env, **variables), capture_output=True,
                                        text=True, timeout=20)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertTrue(result.stderr.endswith("\ntallyvex: no window system could be reached "
                                                       "(the lines above say why)\n"), result.stderr)
                self.assertNotIn("Reinstalling", result.stderr)


class WithDisplay(Refusals):
    """What Qt leaves of the command line is refused once it has taken its
    own options; a display is needed for that, but no window opens."""

    @classmethod
    def setUpClass(cls):
        cls.desk = Desktop(wm="none")

    @classmethod
    def tearDownClass(cls):
        cls.desk.close()

    def test_what_qt_leaves_is_refused(self):
        env = dict(self.desk.env, HOME=self.home, XDG_CONFIG_HOME=self.config)
        rows = REFUSED_BY_DISPLAY + [(arguments, "unknown option '%s'" % arguments[0]) for arguments in NOT_QT_6]
        for arguments, err in rows:
            with self.subTest(arguments=arguments):
                # Qt may fill caches under HOME; only the settings must stay.
                self.check(arguments, env, 2, "", err, settings_only=True)


def top_rows(desk, wid, rows=16):
    """The window's top rows of pixels (its menu bar), as xwd gives them,
    once two grabs in a row agree and show more than one colour."""
    def grab():
        data = subprocess.run(["xwd", "-silent", "-id", str(wid)], env=desk.env, capture_output=True,
                              check=True).stdout
        header_size, = struct.unpack(">I", data[0:4])
        bytes_per_line, = struct.unpack(">I", data[48:52])
        colours, = struct.unpack(">I", data[76:80])
        return data[header_size + 12 * colours:][:rows * bytes_per_line]
    grabs = [grab()]

    def settled():
        grabs.append(grab())
        return grabs[-1] == grabs[-2] and len(set(grabs[-1][i:i + 4] for i in range(0, len(grabs[-1]), 4))) > 1
    poll("the window drawn", settled)
    return grabs[-1]


class InTheWindow(unittest.TestCase):
    @unittest.skipIf(shutil.which("xwd") is None, "xwd missing")
    def test_reverse_mirrors_nothing(self):
        """Qt takes -reverse and mirrors the layout; the program puts it back."""
        desk = Desktop(wm="none")
        try:
            menus = []
            for arguments in ([], ["-reverse"]):
                app = subprocess.Popen([TALLYVEX] + arguments, env=desk.env, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, text=True)
                desk.apps.append(app)
                wid = desk.window_of(app, "Tallyvex 1")
                menus.append(top_rows(desk, wid))
                app.send_signal(signal.SIGTERM)
                self.assertEqual(app.wait(timeout=10), 0)
            self.assertTrue(menus[0] == menus[1], "the menu bar is mirrored")
        finally:
            desk.close()

    @unittest.skipIf(shutil.which("xwd") is None, "xwd missing")
    def test_a_style_sheet_keeps_the_style_chosen(self):
        """An empty style sheet draws the menu bar as the style alone does."""
        desk = Desktop(wm="none")
        qss = os.path.join(desk.home, "empty.qss")
        open(qss, "w").close()
        try:
            menus = []
            for arguments in (["-style", "windows"], ["-style", "windows", "-stylesheet", qss], ["-style", "fusion"]):
                app = subprocess.Popen([TALLYVEX] + arguments, env=desk.env, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, text=True)
                desk.apps.append(app)
                menus.append(top_rows(desk, desk.window_of(app, "Tallyvex 1")))
                app.send_signal(signal.SIGTERM)
                self.assertEqual(app.wait(timeout=10), 0)
            self.assertNotEqual(menus[0], menus[2], "the two styles draw the same menu bar")
            self.assertTrue(menus[0] == menus[1], "the style sheet changed the style")
        finally:
            desk.close()

    def test_qt_takes_its_options_and_the_title_stays(self):
        desk = Desktop()
        qss = os.path.join(desk.home, "empty.qss")
        open(qss, "w").close()
        try:
            for arguments, display_option, instance, ignored, report in OPENS_THE_WINDOW:
                arguments = [a % {"qss": qss} for a in arguments]
                with self.subTest(arguments=arguments):
                    env = dict(desk.env)
                    if display_option:
                        del env["DISPLAY"]
                        arguments = ["-display", desk.display] + arguments
                    app = subprocess.Popen([TALLYVEX] + arguments, env=env, stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE, text=True)
                    desk.apps.append(app)
                    wid = desk.window_of(app, "Tallyvex 1")
                    self.assertEqual([title for _, pid, title in desk.windows() if pid == app.pid], ["Tallyvex 1"])
                    self.assertRegex(desk.x("xprop", "-id", str(wid), "WM_CLASS"), r'= "%s", ' % instance)
                    code, err = desk.close_window(wid, app)
                    self.assertEqual(code, 0, err)
                    lines = [line for line in err.splitlines() if line]
                    if report:
                        self.assertTrue(lines and lines[-1].startswith(report), err)
                        lines.pop()
                    self.assertEqual(len(lines), len(ignored), err)
                    for option, note in zip(ignored, lines):
                        self.assertRegex(note, r"tallyvex: ignoring '%s': the title and the layout are fixed$"
                                         % re.escape(option))
        finally:
            desk.close()


# (arguments, environment, runs on X11): a Wayland session that has
# XWayland, where the program goes to X11 unless the user chose.
ON_A_WAYLAND_SESSION = [
    ([], {}, True),
    (["-platform", "wayland"], {}, False),
    (["--platform", "wayland"], {}, False),
    ([], {"QT_QPA_PLATFORM": "wayland"}, False),
    # WAYLAND_DISPLAY lost on the way (a terminal multiplexer): Qt reads the
    # session type as Wayland on the socket "wayland-0".
    ([], {"WAYLAND_DISPLAY": None, "XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "KDE"}, True),
]


@unittest.skipIf(shutil.which("weston") is None, "weston missing")
class WaylandSession(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop(wm="none")
        runtime = self.desk.env["XDG_RUNTIME_DIR"]
        # Title bars are not what this is about, and the plugin that draws
        # them on Wayland leaks at exit where LeakSanitizer cannot name it.
        # The runtime folder is the desktop's own: the default socket name
        # is no other compositor's.
        self.env = dict(self.desk.env, WAYLAND_DISPLAY="wayland-0", QT_WAYLAND_DISABLE_WINDOWDECORATION="1")
        self.weston = subprocess.Popen(["weston", "--backend=headless-backend.so", "--socket=wayland-0",
                                        "--idle-time=0"], env=self.env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        poll("weston", lambda: os.path.exists(os.path.join(runtime, "wayland-0")) or self.weston.poll() is not None)
        self.assertIsNone(self.weston.poll(), "weston did not start")

    def tearDown(self):
        self.weston.terminate()
        self.weston.wait()
        self.desk.close()

    def test_xwayland_unless_the_user_chose(self):
        for arguments, env, on_x11 in ON_A_WAYLAND_SESSION:
            with self.subTest(arguments=arguments, env=env):
                trace = os.path.join(self.desk.home, "wayland.log")
                with open(trace, "w") as err:
                    run_env = {k: v for k, v in dict(self.env, WAYLAND_DEBUG="client", **env).items() if v is not None}
                    app = subprocess.Popen([TALLYVEX] + arguments, env=run_env, stdout=subprocess.DEVNULL, stderr=err)
                try:
                    def on_wayland():
                        with open(trace, errors="replace") as f:
                            return 'set_title("Tallyvex 1")' in f.read()
                    if on_x11:
                        self.desk.window_of(app, "Tallyvex 1")
                        self.assertFalse(on_wayland())
                    else:
                        poll("the timer window on Wayland", on_wayland)
                        # The window is up, so on X11 it would be there by now.
                        self.assertEqual([w for w in self.desk.windows() if w[1] == app.pid], [])
                    app.send_signal(signal.SIGTERM)
                    status = app.wait(timeout=10)
                    with open(trace, errors="replace") as f:
                        said = "".join(line for line in f if not line.startswith("["))
                    self.assertEqual(status, 0, said[-3000:])
                finally:
                    if app.poll() is None:
                        app.kill()
                        app.wait()


if __name__ == "__main__":
    run_tests()
