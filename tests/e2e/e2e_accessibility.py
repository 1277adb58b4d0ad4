"""Assistive tools see the program through AT-SPI: names for the box, the
label and the menu commands, Start through its accessible action, and the
label's text counting up. Run inside dbus-run-session with Debian's python3."""
import os
import re
import sys
import unittest

import pyatspi

sys.path.insert(0, os.path.dirname(__file__))
from accessible import find  # noqa: E402
from desktop import Desktop, poll, run_tests  # noqa: E402


class Accessibility(unittest.TestCase):
    def test_screen_reader_sees_and_starts_the_timer(self):
        desk = Desktop()
        try:
            app = desk.launch(env={"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
            wid = desk.window_of(app, "Tallyvex 1")

            def timer_app():
                desktop = pyatspi.Registry.getDesktop(0)
                for i in range(desktop.childCount):
                    candidate = desktop.getChildAtIndex(i)
                    if candidate is not None and candidate.get_process_id() == app.pid and \
                            find(candidate, "menu item", "Start"):
                        return candidate
                return None
            root = poll("the program on the accessibility bus", timer_app, timeout=20)

            self.assertIsNotNone(find(root, "text", "Event Name"))
            for name in ("Start", "Pause    ", "About"):
                self.assertIsNotNone(find(root, "menu item", name), name)
            label = find(root, "label", description="Elapsed Time")
            self.assertEqual(label.name, "00:00:00")

            start = find(root, "menu item", "Start").queryAction()
            self.assertGreater(start.nActions, 0)
            start.doAction(0)
            later = poll("the label to count up",
                         lambda: re.fullmatch(r"00:00:0[1-9]", find(root, "label", description="Elapsed Time").name))
            self.assertTrue(later)

            self.assertEqual(desk.close_window(wid, app)[0], 0)
        finally:
            desk.close()


if __name__ == "__main__":
    run_tests()
