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


# Monitors and scales, each tried on the window manager's own display
# after the row above: the timer on the primary monitor, About over it,
# within a logical pixel (scale server pixels) of their centres. Monitors
# are (name, x, y, width, height) in the server's pixels; scale is Qt's
# factor there, one for all monitors or one each. fresh: on a display of
# its own.
Layout = collections.namedtuple("Layout", "name monitors primary env resources scale only fresh", defaults=(False,))


def scale_of(layout, monitor):
    """Qt's scale on one monitor of a layout."""
    return layout.scale[monitor] if isinstance(layout.scale, dict) else layout.scale
SCREEN = (3072, 1536)  # room for every layout below
ONE = [("A", 0, 0, 1024, 768)]
LAYOUTS = [
    Layout("primary on the right", [("L", 0, 0, 1280, 800), ("R", 1280, 0, 1024, 768)], "R", {}, None, 1, None),
    Layout("three, primary in the middle",
           [("L", 0, 0, 1024, 768), ("M", 1024, 0, 1024, 768), ("R", 2048, 0, 1024, 768)], "M", {}, None, 1, None),
    Layout("Xft.dpi 192", [("A", 0, 0, 2048, 1536)], "A", {}, "Xft.dpi: 192\n", 2, None),
    Layout("QT_SCALE_FACTOR 1.5", [("A", 0, 0, 1536, 1152)], "A", {"QT_SCALE_FACTOR": "1.5"}, None, 1.5, None),
    # The window manager draws its frame at the same scale: a display of
    # its own, with the resources set before it starts.
    Layout("KWin at 150 %", [("A", 0, 0, 1536, 1152)], "A", {}, "Xft.dpi: 144\n", 1.5, "kwin"),
    # A display of its own: after the layouts above icewm puts a window
    # moved onto L far to the right, whatever program it belongs to. openbox
    # first frames a new window in the top left corner, on the other
    # monitor, and only then where it was put.
    Layout("mixed monitor scales", [("L", 0, 0, 1024, 768), ("R", 1024, 0, 2048, 1536)], "R",
           {"QT_SCREEN_SCALE_FACTORS": "L=1;R=2"}, None, {"L": 1, "R": 2}, None, fresh=True),
]


def centre_offset(frame, over):
    """How far the frame's centre is from the centre of over, a frame or a
    (width, height) screen."""
    x, y, w, h = frame
    ox, oy, ow, oh = over if len(over) == 4 else (0, 0) + tuple(over)
    return (x + w / 2) - (ox + ow / 2), (y + h / 2) - (oy + oh / 2)



def within(offset, pixels):
    return max(abs(v) for v in offset) <= pixels


class Desktops(unittest.TestCase):
    maxDiff = None
    def centred_on_screen(self, d, wid, scale=1):
        primary = d.monitors[d.primary]
        poll("window %d centred on monitor %s (now off by %s)" % (wid, d.primary, centre_offset(d.frame(wid), primary)),
             lambda: within(centre_offset(d.frame(wid), primary), scale))
        return centre_offset(d.frame(wid), primary)

    def centred_over(self, d, about, timer, what, scale=1):
        poll("%s (now off by %s)" % (what, centre_offset(d.frame(about), d.frame(timer))),
             lambda: within(centre_offset(d.frame(about), d.frame(timer)), scale))
        return centre_offset(d.frame(about), d.frame(timer))

    def on_one_monitor(self, d, wid, what):
        """The outer frame lies wholly on the monitor that holds its centre."""
        x, y, w, h = d.frame(wid)
        name = d.monitor_at((x + w // 2, y + h // 2))
        self.assertIsNotNone(name, "%s off every monitor: %s" % (what, (x, y, w, h)))
        mx, my, mw, mh = d.monitors[name]
        self.assertTrue(mx <= x and my <= y and x + w <= mx + mw and y + h <= my + mh,
                        "%s %s not wholly on monitor %s %s" % (what, (x, y, w, h), name, d.monitors[name]))

    def exercise(self, row):
        d = Desktop(*SCREEN, wm=row.wm)
        try:
            d.set_monitors(ONE, "A")
            self.run_row(d, row)
            for layout in LAYOUTS:
                if layout.only in (None, row.wm):
                    with self.subTest(layout.name):
                        self.run_layout(d, row, layout)
        finally:
            d.close()

    def run_layout(self, d, row, layout):
        own = None
        if layout.only or layout.fresh:
            own = d = Desktop(*SCREEN, wm=row.wm, resources=layout.resources)
        try:
            d.set_monitors(layout.monitors, layout.primary)
            if layout.resources and not own:
                d.resources(layout.resources)
            app = d.launch(env=layout.env)
            timer = d.window_of(app, "Tallyvex 1")
            scale = scale_of(layout, layout.primary)
            on_screen = self.centred_on_screen(d, timer, scale)
            # The fixed size, in logical pixels, as at scale 1 (Qt rounds
            # the edges at 1.5).
            size = tuple(v / scale for v in d.geometry(timer)[2:4])
            self.assertTrue(within(tuple(a - b for a, b in zip(size, self.fixed)), 1),
                            "the timer window %s logical pixels, not %s" % (size, self.fixed))
            d.keys(timer, "alt+a")
            about = d.window_of(app, "About")
            over = self.centred_over(d, about, timer, "About centred over the timer window", scale)
            self.on_one_monitor(d, about, "About")
            # The figures, in logical pixels, for whoever reads the log.
            figures = ["timer %s" % (tuple(v / scale for v in on_screen),), "About %s" % (tuple(v / scale for v in over),)]
            others = [m for m in layout.monitors if m[0] != layout.primary]
            if others:
                # The timer taken to another monitor (of another scale where
                # they differ), About reached from it.
                name, x, y, w, h = others[0]
                there_scale = scale_of(layout, name)
                d.activate(timer)
                d.x("xdotool", "windowmove", str(timer), str(x + w // 3), str(y + h // 3))
                poll("the timer window on monitor " + name, lambda: d.monitor_at(d.frame(timer)[:2]) == name)
                # Its layout whole at that monitor's scale: neither larger
                # nor cut off.
                poll("the timer window %s logical pixels on monitor %s (now %s)"
                     % (self.fixed, name, tuple(v / there_scale for v in d.geometry(timer)[2:4])),
                     lambda: within(tuple(v / there_scale - f for v, f in zip(d.geometry(timer)[2:4], self.fixed)),
                                    1))
                self.on_one_monitor(d, timer, "the timer window")
                d.activate(about)
                there = self.centred_over(d, about, timer, "About centred over the timer on monitor " + name,
                                          there_scale)
                self.on_one_monitor(d, about, "About over the timer on monitor " + name)
                figures.append("About on %s %s" % (name, tuple(v / there_scale for v in there)))
            print("%s, %s: %s" % (row.wm, layout.name, ", ".join(figures)), file=sys.stderr)
            app.send_signal(signal.SIGTERM)
            self.assertEqual(finish(app), (0, ""))
        finally:
            if own:
                own.close()
            elif layout.resources:
                d.resources("")

    def run_row(self, d, row):
        first = d.launch()
        w1 = d.window_of(first, "Tallyvex 1")
        second = d.launch()
        w2 = d.window_of(second, "Tallyvex 2")
        # The count is stored on the store's thread once the number is known,
        # so the window may be numbered before the file says so.
        poll("the stored count 2", lambda: d.stored("Instances") == "2")
        self.centred_on_screen(d, w1)
        self.centred_on_screen(d, w2)
        self.fixed = d.geometry(w1)[2:4]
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
        # Chosen again from behind the timer window, About comes to the top;
        # without EWMH nothing else raises it.
        d.keys(w1, "alt+a")
        poll("About above the timer window", lambda: d.above(about, w1))

        if row.minimizes_about:
            d.minimize(about)
            d.keys(w1, "alt+a")
            poll("About restored", lambda: d.state(about) == "Normal")
            poll("About active", lambda: d.active() == about)
            self.centred_over(d, about, w1, "About centred after it was restored")
        self.assertEqual(len([w for w in d.windows() if w[1] == first.pid and w[2] == "About"]), 1)

        if d.ewmh:
            # Fixed size: nothing offers maximize, and About no minimize
            # (openbox and KWin still list it for a dialog).
            for wid, window in ((w1, "timer"), (about, "About")):
                actions = d.x("xprop", "-id", str(wid), "_NET_WM_ALLOWED_ACTIONS", check=False)
                self.assertNotIn("MAXIMIZE", actions, window)
                if window == "About" and row.wm not in ("openbox", "kwin"):
                    self.assertNotIn("_NET_WM_ACTION_MINIMIZE", actions, window)
                # Made full screen or maximized anyway, it comes straight back
                # where it was, at its size: asked by EWMH, and under fluxbox
                # by its own Maximize (its key, its window menu).
                ways = [("EWMH " + state, ["wmctrl", "-i", "-r", str(wid), "-b", "add," + state], None)
                        for state in ("fullscreen", "maximized_vert,maximized_horz")]
                if row.wm == "fluxbox":
                    ways += [("its key", None, ["alt+F10"]),
                             ("its window menu", None, ["alt+space", "Down", "Down", "Down", "Return"])]
                for how, command, keys in ways:
                    if keys:
                        # About centres itself again when reached from the
                        # timer window.
                        d.activate(wid)
                        if window == "About":
                            self.centred_over(d, about, w1, "About centred before " + how)
                    before = d.frame(wid)
                    if command:
                        d.x(*command)
                    else:
                        d.x("xdotool", "key", "--clearmodifiers", *keys)
                    poll("the %s window back from %s at %s" % (window, how, before),
                         lambda: "_NET_WM_STATE_FULLSCREEN" not in d.x("xprop", "-id", str(wid), "_NET_WM_STATE")
                         and "MAXIMIZED" not in d.x("xprop", "-id", str(wid), "_NET_WM_STATE")
                         and d.frame(wid)[2:] == before[2:]
                         and within((d.frame(wid)[0] - before[0], d.frame(wid)[1] - before[1]), 1))

        # OK by the keyboard, and the keyboard is back on the timer window,
        # also with nobody to hand out the focus. The pointer rests where
        # both windows are (About is centred over the timer window), as
        # twm's focus follows it.
        d.activate(about)
        _, _, w, h, _ = d.geometry(about)
        d.x("xdotool", "mousemove", "--window", str(about), str(w // 2), str(h // 2))
        d.x("xdotool", "key", "Tab", "Return")
        poll("About closed by its OK", lambda: not [w for w in d.windows() if w[1] == first.pid and w[2] == "About"])
        poll("the focus on the timer window", lambda: d.focus() == w1)
        d.keys(w1, "alt+a")
        about = d.window_of(first, "About")
        self.centred_over(d, about, w1, "About centred when opened again")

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
