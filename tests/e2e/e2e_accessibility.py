"""Assistive tools see the program through AT-SPI: names for the box, the
label and the menu commands, Start through its accessible action, the
label's text counting up, and the event name edited through the box's
editable-text interface. Run inside dbus-run-session with Debian's
python3."""
import os
import re
import sys
import unittest

import pyatspi
from gi.repository import GLib

sys.path.insert(0, os.path.dirname(__file__))
from accessible import find  # noqa: E402
from desktop import Desktop, poll, run_tests  # noqa: E402


# More than the box holds (QLineEdit's 32,767 characters); no blanks, so the
# settings file keeps it as it is.
LONG_NAME = "Lap3" * 10000

# Edits a screen reader makes through the box's editable-text interface,
# one after the other in one run, each followed by the focus leaving the box:
# (what, edit, the box's text after it, the stored name after leaving).
EDITS = [
    ("set to a new name", lambda box: box.setTextContents("Lap 3"), "Lap 3", "Lap 3"),
    ("a word inserted", lambda box: box.insertText(4, "no. ", 4), "Lap no. 3", "Lap no. 3"),
    ("the first word deleted", lambda box: box.deleteText(0, 4), "no. 3", "no. 3"),
    ("everything deleted", lambda box: box.deleteText(0, 5), "", None),
]


def launch(desk):
    """Starts the program with accessibility on; returns the process, its
    window and its root on the accessibility bus."""
    app = desk.launch(env={"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
    wid = desk.window_of(app, "Tallyvex 1")

    def timer_app():
        desktop = pyatspi.Registry.getDesktop(0)
        try:
            for i in range(desktop.childCount):
                candidate = desktop.getChildAtIndex(i)
                if candidate is not None and candidate.get_process_id() == app.pid and \
                        find(candidate, "menu item", "Start"):
                    return candidate
        except GLib.GError:
            # The registry still lists a program that has ended, or the
            # tree changed while it was walked: look again.
            pass
        return None
    return app, wid, poll("the program on the accessibility bus", timer_app, timeout=20)


class Accessibility(unittest.TestCase):
    # One display for all cases: the accessibility bus is started for the
    # display, and this process keeps talking to the first one it met.
    @classmethod
    def setUpClass(cls):
        cls.desk = Desktop()

    @classmethod
    def tearDownClass(cls):
        cls.desk.close()

    def test_screen_reader_sees_and_starts_the_timer(self):
        desk = self.desk
        app, wid, root = launch(desk)
        try:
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
            if app.poll() is None:
                app.kill()

    def test_screen_reader_edits_the_name(self):
        desk = self.desk
        folder = os.path.join(desk.env["XDG_CONFIG_HOME"], "Tallyvex")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        with open(os.path.join(folder, "Tallyvex.conf"), "w", encoding="ascii") as f:
            f.write("[Event%%20Name]\n1=%s\n" % LONG_NAME)

        # Setting the text the box shows again, as screen readers do, is no
        # edit: the whole stored name is kept.
        app, wid, root = launch(desk)
        try:
            box = find(root, "text", "Event Name")
            self.assertEqual(box.queryText().getText(0, -1), LONG_NAME[:32767])
            self.focus_box(desk, wid, box)
            box.queryEditableText().setTextContents(LONG_NAME[:32767])
            desk.keys(wid, "Tab")
            self.assertEqual(desk.close_window(wid, app)[0], 0)
            self.assertEqual(desk.stored("Event Name"), LONG_NAME)
        finally:
            if app.poll() is None:
                app.kill()

        app, wid, root = launch(desk)
        try:
            box = find(root, "text", "Event Name")
            for what, edit, after, stored in EDITS:
                with self.subTest(what):
                    self.focus_box(desk, wid, box)
                    edit(box.queryEditableText())
                    self.assertEqual(box.queryText().getText(0, -1), after)
                    # Tab leaves the box for the unseen button.
                    desk.keys(wid, "Tab")
                    poll("%r to be stored" % stored, lambda: desk.stored("Event Name") == stored)
            self.assertEqual(desk.close_window(wid, app)[0], 0)
            self.assertIsNone(desk.stored("Event Name"))
        finally:
            if app.poll() is None:
                app.kill()

    @staticmethod
    def focus_box(desk, wid, box):
        # Qt gives the focus to a widget only in the active window; the
        # window manager may not have activated a new window yet.
        desk.activate(wid)
        box.queryComponent().grabFocus()
        poll("the box to take the focus", lambda: box.getState().contains(pyatspi.STATE_FOCUSED))


if __name__ == "__main__":
    run_tests()
