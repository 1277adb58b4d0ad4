"""The command line: --help and --version answer without a display, anything
unknown is refused with status 2, and none of it touches the settings; the
options Qt takes from every program reach Qt, and the two that would change
the title or mirror the layout are ignored with a note."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import BINARY_DIR, TALLYVEX, Desktop, run_tests  # noqa: E402

PROBE = os.path.join(BINARY_DIR, "tests/startup/qt_argv_probe")
DECOY = b"[Event%20Name]\n1=my real event\n\n[Instances]\n1=0\n"
USAGE_HINT = r"Try '.*tallyvex --help' for more information\.\n"

# (arguments, exit status, stdout pattern, stderr pattern), matched in full.
WITHOUT_WINDOW = [
    (["--version"], 0, r"Tallyvex 1\.1\.2\n", ""),
    (["-v"], 0, r"Tallyvex 1\.1\.2\n", ""),
    (["--help"], 0, r"Usage: .*tallyvex \[options\]\n(.*\n)+", ""),
    (["-platform", "xcb", "--version"], 0, r"Tallyvex 1\.1\.2\n", ""),
    (["--bogus"], 2, "", r".*tallyvex: unknown option '--bogus'\n" + USAGE_HINT),
    (["-bogus", "-style", "fusion"], 2, "", r".*tallyvex: unknown option '-bogus'\n" + USAGE_HINT),
    (["--help", "--bogus"], 2, "", r".*tallyvex: unknown option '--bogus'\n" + USAGE_HINT),
    (["notes.txt"], 2, "", r".*tallyvex: unexpected argument 'notes.txt'\n" + USAGE_HINT),
    (["-platform"], 2, "", r".*tallyvex: option '-platform' needs a value\n" + USAGE_HINT),
]

# Options Qt 4 took on X11 and Qt 6 takes nowhere on Linux, with a value
# where they had one: refusing them loses nothing.
NOT_QT_6 = [["-fn", "fixed"], ["-font", "fixed"], ["-bg", "red"], ["-fg", "red"], ["-btn", "red"],
            ["-ncols", "8"], ["-cmap"], ["-sync"], ["-im", "xim"], ["-inputstyle", "root"],
            ["-dialogs=none"], ["-fontengine=freetype"]]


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


class WithoutWindow(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tallyvex-cli-")
        self.home = os.path.join(self.root, "home")
        self.config = os.path.join(self.root, "config")
        os.makedirs(os.path.join(self.config, "Tallyvex"))
        os.makedirs(self.home)
        with open(os.path.join(self.config, "Tallyvex", "Tallyvex.conf"), "wb") as f:
            f.write(DECOY)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME")}
        self.env["HOME"] = self.home

    def tearDown(self):
        shutil.rmtree(self.root)

    def run_program(self, arguments, env):
        return subprocess.run([TALLYVEX] + arguments, env=env, capture_output=True, text=True, timeout=20)

    def test_answers_and_refusals_need_no_display_and_leave_the_settings_alone(self):
        for xdg in (True, False):
            env = dict(self.env, XDG_CONFIG_HOME=self.config) if xdg else self.env
            for arguments, status, out, err in WITHOUT_WINDOW:
                with self.subTest(arguments=arguments, xdg_config_home=xdg):
                    before = snapshot(self.root)
                    result = self.run_program(arguments, env)
                    self.assertEqual(result.returncode, status, result.stderr)
                    self.assertRegex(result.stdout, "^" + out + "$" if out else "^$")
                    self.assertRegex(result.stderr, "^" + err + "$" if err else "^$")
                    self.assertEqual(snapshot(self.root), before)
        # Without XDG_CONFIG_HOME the store would be under HOME: nothing made there.
        self.assertEqual(os.listdir(self.home), [])

    def test_help_lists_the_options(self):
        text = self.run_program(["--help"], self.env).stdout
        for option in ("-h, --help", "-v, --version", "-platform", "-display", "-style", "-qwindowtitle", "-reverse"):
            self.assertIn(option, text)
        self.assertTrue(all(len(line) <= 80 for line in text.splitlines()), text)


class QtOptions(unittest.TestCase):
    """What Qt itself takes, seen through an application object made from
    the arguments as given (the probe prints what Qt left)."""

    @classmethod
    def setUpClass(cls):
        cls.desk = Desktop()
        listing = subprocess.run([PROBE, "--list"], capture_output=True, text=True, check=True).stdout
        cls.options = [(name, value == "1", equal == "1", ignored == "1")
                       for name, value, equal, ignored in (line.split() for line in listing.splitlines())]

    @classmethod
    def tearDownClass(cls):
        cls.desk.close()

    def left_by_qt(self, arguments):
        result = subprocess.run([PROBE] + arguments, env=dict(self.desk.env, QT_QPA_PLATFORM="xcb"),
                                capture_output=True, text=True, timeout=20)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.splitlines()

    def sample(self, name):
        return {"-platform": "xcb", "-display": self.desk.display, "-visual": "0",
                "-qwindowgeometry": "200x100+10+10", "-geometry": "200x100+10+10",
                "-platformpluginpath": "/nonexistent", "-qmljsdebugger": "port:0",
                "-style": "fusion"}.get(name, "probe")

    def test_qt_takes_every_option_passed_on_or_ignored(self):
        self.assertGreater(len(self.options), 15)
        for name, takes_value, after_equal, _ in self.options:
            spellings = [[name], ["-" + name]]
            if takes_value:
                spellings = [s + [self.sample(name)] for s in spellings]
            if after_equal:
                spellings.append([name + "=" + self.sample(name)])
            for arguments in spellings:
                with self.subTest(arguments=arguments):
                    self.assertEqual(self.left_by_qt(arguments), [])

    def test_qt_6_leaves_the_old_x11_options(self):
        for arguments in NOT_QT_6:
            with self.subTest(arguments=arguments):
                self.assertEqual(self.left_by_qt(arguments), arguments)

    def test_only_the_title_and_mirroring_are_ignored(self):
        self.assertEqual(sorted(name for name, _, _, ignored in self.options if ignored),
                         ["-qwindowtitle", "-reverse", "-title"])


class InTheWindow(unittest.TestCase):
    def test_title_stays_and_qt_options_still_work(self):
        desk = Desktop()
        try:
            app = subprocess.Popen([TALLYVEX, "-qwindowtitle", "Foo", "--title", "Bar", "-reverse",
                                    "-name", "probe-instance"],
                                   env=desk.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            desk.apps.append(app)
            wid = desk.window_of(app, "Tallyvex 1")
            self.assertEqual([title for _, pid, title in desk.windows() if pid == app.pid], ["Tallyvex 1"])
            # -name reached Qt: it is the instance half of the window's class.
            self.assertRegex(desk.x("xprop", "-id", str(wid), "WM_CLASS"), r'= "probe-instance", ')
            code, err = desk.close_window(wid, app)
            self.assertEqual(code, 0, err)
            notes = err.splitlines()
            self.assertEqual(len(notes), 3, err)
            for option, note in zip(("-qwindowtitle Foo", "--title Bar", "-reverse"), notes):
                self.assertRegex(note, r"tallyvex: ignoring '%s': the title and the layout are fixed$"
                                 % re.escape(option))
        finally:
            desk.close()


if __name__ == "__main__":
    run_tests()
