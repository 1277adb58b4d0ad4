"""The real binary started and closed over a settings folder with things
planted in it (links out of the folder, pipes, folders where files belong):
nothing outside the folder changes or appears, and the timer still counts,
numbers itself, closes and exits 0, saying at most one line about it."""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import Desktop, poll, run_tests  # noqa: E402

# A live copy's marker and one still under its temporary name.
MARKERS = ("4242-deadbeef", "4243-deadbeef.new")


def snapshot(root, skip):
    """Kind, inode, mode, owner, size, link target and contents of every
    entry under root but skip."""
    entries = {}
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if os.path.join(folder, d) != skip]
        for name in dirs + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            entry = (info.st_ino, info.st_mode, info.st_uid, info.st_size)
            if os.path.islink(path):
                entry += (os.readlink(path),)
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    entry += (f.read(),)
            entries[path] = entry
    return entries


class HostileStore(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop()
        self.store = os.path.join(self.desk.env["XDG_CONFIG_HOME"], "Tallyvex")
        self.outside = os.path.join(self.desk.home, "outside")

    def tearDown(self):
        self.desk.close()

    def plant_outside(self):
        os.makedirs(os.path.join(self.outside, "markers"))
        with open(os.path.join(self.outside, "victim"), "w") as f:
            f.write("precious\n")
        for name in MARKERS:
            with open(os.path.join(self.outside, "markers", name), "w") as f:
                f.write("1")

    def plant(self, case):
        running = os.path.join(self.store, "running")
        victim = os.path.join(self.outside, "victim")
        os.makedirs(self.store)
        if case.startswith("marker"):
            os.makedirs(running)
        if case == "marker links to a file":
            for name in MARKERS:
                os.symlink(victim, os.path.join(running, name))
        elif case == "marker is a fifo":
            for name in MARKERS:
                os.mkfifo(os.path.join(running, name))
        elif case == "marker is a folder":
            for name in MARKERS:
                os.makedirs(os.path.join(running, name))
        elif case == "running links to a folder of markers":
            os.symlink(os.path.join(self.outside, "markers"), running)
        elif case == "dangling store.flock":
            os.symlink(os.path.join(self.outside, "made-by-the-lock"), os.path.join(self.store, "store.flock"))
        elif case == "store.flock links to a file":
            os.symlink(victim, os.path.join(self.store, "store.flock"))
        elif case == "store.flock is a folder":
            os.makedirs(os.path.join(self.store, "store.flock"))
        elif case == "store.flock is a fifo":
            os.mkfifo(os.path.join(self.store, "store.flock"))
        else:
            raise AssertionError("unknown case " + case)

    def test_planted_things_change_nothing_outside(self):
        d = self.desk
        for case in ("marker links to a file", "marker is a fifo", "marker is a folder",
                     "running links to a folder of markers", "dangling store.flock", "store.flock links to a file",
                     "store.flock is a folder", "store.flock is a fifo"):
            with self.subTest(case):
                for path in (self.store, self.outside):
                    shutil.rmtree(path, ignore_errors=True)
                self.plant_outside()
                self.plant(case)
                # The links lead into outside/; the config home holds the store.
                config = d.env["XDG_CONFIG_HOME"]
                before = (snapshot(self.outside, self.store), snapshot(config, self.store))
                app = d.launch()
                wid = d.window_of(app, "Tallyvex 1")
                d.keys(wid, "alt+s")
                poll("the stored count", lambda: d.stored("Instances") == "1")
                code, err = d.close_window(wid, app)
                self.assertEqual(code, 0, err)
                self.assertLessEqual(len([l for l in err.splitlines() if l.startswith("tallyvex.settings:")]), 1, err)
                self.assertEqual(d.stored("Instances"), "0")
                # Nothing planted switched the lock off: a lock file of our
                # own stands at its name.
                self.assertTrue(os.path.isfile(os.path.join(self.store, "store.flock"))
                                and not os.path.islink(os.path.join(self.store, "store.flock")))
                self.assertEqual((snapshot(self.outside, self.store), snapshot(config, self.store)), before)


if __name__ == "__main__":
    run_tests()
