"""The real binary under Xvfb and openbox: numbering, captions, centring, closing."""
import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import Desktop, finish, poll, run_tests  # noqa: E402


class TimerWindow(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop()

    def tearDown(self):
        self.desk.close()

    def test_copies_number_themselves_centre_and_close_cleanly(self):
        d = self.desk
        first = d.launch()
        w1 = d.window_of(first, "Tallyvex 1")
        second = d.launch()
        w2 = d.window_of(second, "Tallyvex 2")
        # The count is stored on the store's thread once the number is known,
        # so the window may be numbered before the file says so.
        poll("the stored count 2", lambda: d.stored("Instances") == "2")

        # Centred by the outer frame, title bar and borders included.
        x, y, w, h = poll("the frame to be centred",
                          lambda: (f := d.frame(w1)) and abs(f[0] - (d.width - f[2]) // 2) <= 1
                          and abs(f[1] - (d.height - f[3]) // 2) <= 1 and f)
        self.assertGreater(h, 132, "the frame should include a title bar")

        # Nothing on the way to the window reads an image by guessing its
        # format, which has Qt load every image format plugin first.
        with open("/proc/%d/maps" % first.pid) as maps:
            self.assertNotIn("/imageformats/", maps.read())

        # Neither resizable nor maximizable; minimizable.
        allowed = d.x("xprop", "-id", str(w1), "_NET_WM_ALLOWED_ACTIONS")
        self.assertIn("_NET_WM_ACTION_MINIMIZE", allowed)
        self.assertNotIn("MAXIMIZE", allowed)
        self.assertNotIn("_NET_WM_ACTION_RESIZE", allowed)

        d.x("xdotool", "windowminimize", str(w1))
        d.wait_caption(w1, "Tallyvex 1   00:00:00")
        d.activate(w1)
        d.wait_caption(w1, "Tallyvex 1")

        # Closed by the window manager: the count goes back down.
        self.assertEqual(d.close_window(w2, second)[0], 0)
        self.assertEqual(d.stored("Instances"), "1")

        third = d.launch()
        w3 = d.window_of(third, "Tallyvex 2")
        d.keys(w3, "alt+F4")
        self.assertEqual(finish(third)[0], 0)

        first.send_signal(signal.SIGTERM)
        code, err = finish(first)
        self.assertEqual(code, 0)
        self.assertEqual(err, "")
        self.assertEqual(d.stored("Instances"), "0")

    def test_event_name_is_stored_on_leaving_the_box_and_cleared(self):
        d = self.desk
        app = d.launch()
        wid = d.window_of(app, "Tallyvex 1")
        x, y, w, h = d.frame(wid)
        # Into the text box, type, and Tab away to the hidden button.
        d.activate(wid)
        d.x("xdotool", "mousemove", "--window", str(wid), "150", "35", "click", "1")
        d.x("xdotool", "type", "--delay", "5", "Bake bread")
        self.assertIsNone(d.stored("Event Name"))
        d.x("xdotool", "key", "Tab")
        poll("the name to be stored", lambda: d.stored("Event Name") == "Bake bread")

        d.x("xdotool", "key", "shift+Tab", "ctrl+a", "BackSpace", "Tab")
        poll("the name to be removed", lambda: d.stored("Event Name") is None)
        self.assertEqual(d.close_window(wid, app)[0], 0)
        self.assertIsNone(d.stored("Event Name"))


if __name__ == "__main__":
    run_tests()
