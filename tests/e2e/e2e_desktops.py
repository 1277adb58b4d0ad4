"""What depends on the window manager, under each of them: numbering and
captions, both windows centred by their outer frames, About re-centred when
reached from the timer window, the minimized caption and icon name, About
minimized and chosen again, closing by the window manager.

    e2e_desktops.py [WM]    one row of the table, or all of them
    e2e_desktops.py --list  the names of the rows
"""
import collections
import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import Desktop, finish, poll, run_tests, window_manager_missing  # noqa: E402

Row = collections.namedtuple("Row", "wm minimizes minimizes_about closes")

# What a window manager cannot do at all; the rest is proven under each.
# About has no minimize button; some window managers minimize it on request
# all the same, others refuse.
ROWS = [
    Row("openbox", minimizes=True, minimizes_about=True, closes=True),
    Row("xfwm4", minimizes=True, minimizes_about=True, closes=True),
    Row("metacity", minimizes=True, minimizes_about=True, closes=True),
    Row("fluxbox", minimizes=True, minimizes_about=True, closes=True),
    Row("icewm", minimizes=True, minimizes_about=False, closes=True),
    # twm asks a window to close only from its own menu.
    Row("twm", minimizes=True, minimizes_about=True, closes=False),
    Row("mutter", minimizes=True, minimizes_about=False, closes=True),
    Row("kwin", minimizes=True, minimizes_about=True, closes=True),
    # Without a window manager nothing minimizes or asks to close.
    Row("none", minimizes=False, minimizes_about=False, closes=False),
]


def centre_offset(frame, over):
    """How far the frame's centre is from the centre of over, a frame or a
    (width, height) screen."""
    x, y, w, h = frame
    ox, oy, ow, oh = over if len(over) == 4 else (0, 0) + tuple(over)
    return (x + w // 2) - (ox + ow // 2), (y + h // 2) - (oy + oh // 2)


def within_a_pixel(offset):
    return max(abs(v) for v in offset) <= 1


class Desktops(unittest.TestCase):
    maxDiff = None
    def centred_on_screen(self, d, wid):
        poll("window %d centred on the screen (now off by %s)" % (wid, centre_offset(d.frame(wid), (d.width, d.height))),
             lambda: within_a_pixel(centre_offset(d.frame(wid), (d.width, d.height))))

    def centred_over(self, d, about, timer, what):
        poll("%s (now off by %s)" % (what, centre_offset(d.frame(about), d.frame(timer))),
             lambda: within_a_pixel(centre_offset(d.frame(about), d.frame(timer))))

    def exercise(self, row):
        d = Desktop(wm=row.wm)
        try:
            self.run_row(d, row)
        finally:
            d.close()

    def run_row(self, d, row):
        first = d.launch()
        w1 = d.window_of(first, "Tallyvex 1")
        second = d.launch()
        w2 = d.window_of(second, "Tallyvex 2")
        self.assertEqual(d.stored("Instances"), "2")
        self.centred_on_screen(d, w1)
        self.centred_on_screen(d, w2)
        # Measured by the outer frame: a title bar where there is a window manager.
        outer, inner = d.frame(w1)[3], d.geometry(w1)[3]
        if row.wm == "none":
            self.assertEqual(outer, inner)
        else:
            self.assertGreater(outer, inner, "the frame should include a title bar")

        if row.minimizes:
            d.minimize(w1)
            d.wait_caption(w1, "Tallyvex 1   00:00:00")
            poll("the icon names to carry the time (now %s)" % (d.icon_names(w1),),
                 lambda: d.icon_names(w1) == ("Tallyvex 1   00:00:00",) * 2)
            d.restore(w1)
            d.wait_caption(w1, "Tallyvex 1")
            poll("the icon names without the time", lambda: d.icon_names(w1) == ("Tallyvex 1",) * 2)

        d.keys(w1, "alt+a")
        about = d.window_of(first, "About")
        self.centred_over(d, about, w1, "About centred over the timer window")

        # Dragged aside, the timer window moved, About reached from it again.
        d.x("xdotool", "windowmove", str(about), "10", "10")
        poll("About to move aside", lambda: d.frame(about)[0] < 100)
        d.activate(w1)
        d.x("xdotool", "windowmove", str(w1), "600", "400")
        poll("the timer window to move", lambda: d.frame(w1)[0] >= 590)
        d.activate(about)
        self.centred_over(d, about, w1, "About re-centred over the moved timer window")

        if row.minimizes_about:
            d.minimize(about)
            d.keys(w1, "alt+a")
            poll("About restored", lambda: d.state(about) == "Normal")
            poll("About active", lambda: d.active() == about)
            self.centred_over(d, about, w1, "About centred after it was restored")
        self.assertEqual(len([w for w in d.windows() if w[1] == first.pid and w[2] == "About"]), 1)

        if row.closes:
            code, err = d.close_window(w2, second)
            self.assertEqual((code, err), (0, ""))
            self.assertEqual(d.stored("Instances"), "1")
            # The timer window closes the open About window with it.
            code, err = d.close_window(w1, first)
            self.assertEqual((code, err), (0, ""))
        else:
            for app in (second, first):
                app.send_signal(signal.SIGTERM)
                code, err = finish(app)
                self.assertEqual((code, err.splitlines()), (0, []))
        self.assertEqual(d.stored("Instances"), "0")


def add_row(row):
    def test(self):
        missing = window_manager_missing(row.wm)
        if missing:
            self.skipTest(missing + " is not installed")
        self.exercise(row)
    setattr(Desktops, "test_" + row.wm, test)


for each in ROWS:
    add_row(each)


if __name__ == "__main__":
    if sys.argv[1:] == ["--list"]:
        print(";".join(row.wm for row in ROWS))
        sys.exit(0)
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        sys.argv[1] = "Desktops.test_" + sys.argv[1]
    run_tests()
