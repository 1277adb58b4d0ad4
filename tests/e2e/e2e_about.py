"""The About window under a real window manager: centred over the timer
window, re-centred when reached from it, left alone after a trip to
another program, one window only, closed with the timer window; its OK
leaving the keyboard on the timer window once the window manager died."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import Desktop, finish, poll, run_tests  # noqa: E402


def centre(frame):
    x, y, w, h = frame
    return (x + w // 2, y + h // 2)


class About(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop()

    def tearDown(self):
        self.desk.close()

    def centred_over(self, about, timer):
        a, t = centre(self.desk.frame(about)), centre(self.desk.frame(timer))
        return abs(a[0] - t[0]) <= 2 and abs(a[1] - t[1]) <= 2

    def test_about_window(self):
        d = self.desk
        app = d.launch()
        timer = d.window_of(app, "Tallyvex 1")
        d.keys(timer, "alt+a")
        about = d.window_of(app, "About")
        poll("About centred over the timer window", lambda: self.centred_over(about, timer))

        # Dragged aside, then reached again from the timer window: back to the centre.
        d.x("xdotool", "windowmove", str(about), "10", "10")
        poll("About to move aside", lambda: d.frame(about)[0] < 100)
        d.activate(timer)
        d.x("xdotool", "windowmove", str(timer), "600", "400")
        poll("the timer window to move", lambda: d.frame(timer)[0] >= 590)
        d.activate(about)
        poll("About re-centred over the moved timer window", lambda: self.centred_over(about, timer))

        # Away to another program and straight back: About stays where it is.
        other = d.launch()
        other_window = d.window_of(other, "Tallyvex 2")
        d.x("xdotool", "windowmove", str(about), "20", "30")
        poll("About to move aside", lambda: d.frame(about)[0] < 100)
        aside = d.frame(about)
        d.activate(other_window)
        d.activate(about)
        d.x("xdotool", "windowmove", str(other_window), "0", "0")  # a round trip through the X server
        poll("the other window to move", lambda: d.frame(other_window)[0] < 10)
        self.assertEqual(d.frame(about), aside)

        # About again while open: still one window, in front and re-centred.
        d.keys(timer, "alt+a")
        poll("About re-centred", lambda: self.centred_over(about, timer))
        self.assertEqual(len([w for w in d.windows() if w[1] == app.pid and w[2] == "About"]), 1)

        self.assertEqual(d.close_window(timer, app)[0], 0)
        self.assertEqual(d.close_window(other_window, other)[0], 0)
        self.assertEqual(d.stored("Instances"), "0")

    def test_ok_leaves_the_keyboard_on_the_timer_window_after_the_window_manager_died(self):
        # A window manager that dies leaves its EWMH properties on the root
        # window, and nobody answers a request to activate a window.
        d = self.desk
        app = d.launch()
        timer = d.window_of(app, "Tallyvex 1")
        d.keys(timer, "alt+a")
        about = d.window_of(app, "About")
        d.wm.kill()
        d.wm.wait()
        poll("the windows back on the root window", lambda: d.toplevel(about) == about and d.toplevel(timer) == timer)
        d.x("xdotool", "windowfocus", "--sync", str(about))
        poll("the focus on About", lambda: d.focus() == about)
        d.x("xdotool", "key", "Tab", "Return")
        poll("About closed by its OK", lambda: not d.x("xdotool", "search", "--name", "^About$", check=False).strip())
        poll("the focus on the timer window", lambda: d.focus() == timer)
        app.terminate()
        self.assertEqual(finish(app), (0, ""))


if __name__ == "__main__":
    run_tests()
