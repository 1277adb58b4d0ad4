"""Both windows under the colour schemes people run, read from the screen:
every text the user must read (the elapsed time, every About text) stands
out from its background by at least 4.5:1 (WCAG), the fixed surfaces keep
their colours (the display's white, About's grey), what the scheme colours
follows it, and the frames and rules are drawn whatever the style. One row
changes the scheme while the program runs.

The event name box holds a name with descenders and accents, and at each
scale factor its text's ink is as tall as a bare QLineEdit of the style's
own height draws it (a cut glyph is missing ink), on its label's baseline.

    e2e_schemes.py [ROW ...]     some rows of the table, or all of them

TALLYVEX_SCHEMES_SHOTS=DIR keeps each row's screenshot there (PPM).

A text's contrast is measured in its box, taken from the control's layout
rectangle in twips and shrunk past any border: the box's most common
colour (the background) against its pixel farthest from that colour (the
text's core).
"""
import collections
import glob
import os
import shutil
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import BINARY_DIR, Desktop, kill_app, poll, run_tests  # noqa: E402

QT_PLUGINS = os.environ.get("TALLYVEX_QT_PLUGINS") or next(iter(glob.glob("/usr/lib/*/qt6/plugins")), "")
QT6CT_COLOURS = "/usr/share/qt6ct/colors"

Row = collections.namedtuple("Row", "name env qt6ct dark needs")

# qt6ct's own settings, as its configuration tool writes them; None leaves
# the scheme to Qt.
QT6CT_LIGHT = "custom_palette=false"
QT6CT_DARKER = "custom_palette=true\ncolor_scheme_path=%s/darker.conf" % QT6CT_COLOURS

ROWS = [
    Row("light", {}, None, dark=False, needs=[]),
    # Light too, but styles that draw frames their own way, or not at all.
    Row("windows_style", {"QT_STYLE_OVERRIDE": "Windows"}, None, dark=False, needs=[]),
    Row("adwaita", {"QT_STYLE_OVERRIDE": "Adwaita"}, None, dark=False, needs=["styles/adwaita.so"]),
    Row("qt6ct_darker", {"QT_QPA_PLATFORMTHEME": "qt6ct"}, QT6CT_DARKER, dark=True,
        needs=["platformthemes/libqt6ct.so", QT6CT_COLOURS + "/darker.conf"]),
    Row("adwaita_dark", {"QT_STYLE_OVERRIDE": "Adwaita-Dark"}, None, dark=True, needs=["styles/adwaita.so"]),
    Row("adwaita_high_contrast", {"QT_STYLE_OVERRIDE": "Adwaita-HighContrast"}, None, dark=False,
        needs=["styles/adwaita.so"]),
    Row("adwaita_high_contrast_inverse", {"QT_STYLE_OVERRIDE": "Adwaita-HighContrastInverse"}, None, dark=True,
        needs=["styles/adwaita.so"]),
    Row("gtk3_adwaita_dark", {"QT_QPA_PLATFORMTHEME": "gtk3", "GTK_THEME": "Adwaita:dark"}, None, dark=True,
        needs=["platformthemes/libqgtk3.so"]),
]

# Anything in the caller's environment that would choose a scheme itself.
SCHEME_VARIABLES = ("QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "GTK_THEME", "QT_SCALE_FACTOR",
                    "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_FONT_DPI")

TWIPS = 15  # to the pixel, at the scale of 1 these tests run at
NAME = "Weekly review gjpqy \u00c0\u00c9"
SCALES = (1, 1.5, 2)
BARE_BOX = os.path.join(BINARY_DIR, "tests", "timer", "bare_name_box")
TIMER_CLIENT = (3720, 1980)
ABOUT_CLIENT = (5775, 4740)


def px(twips):
    # The program rounds half away from zero; so does this, for lengths >= 0.
    return int(twips / TWIPS + 0.5) if twips >= 0 else -int(-twips / TWIPS + 0.5)


def box_px(left, top, width, height):
    """A twips rectangle in pixels at scale 1."""
    return (px(left), px(top), px(width), px(height))


def half(twips):
    return int(twips / 2)


def box(left, top, width, height, inset):
    """A twips rectangle in pixels, shrunk by inset pixels on every side."""
    x, y = px(left), px(top)
    return (x + inset, y + inset, px(width) - 2 * inset, px(height) - 2 * inset)


# Texts of the timer window by their layout rectangles, those in Frame1
# relative to it; the display's own border is left out by the inset.
FRAME1 = (645, 525)


def in_frame1(left, top, width, height, inset):
    return box(FRAME1[0] + left, FRAME1[1] + top, width, height, inset)


TIMER_TEXTS = [
    ("CumTimeLbl", in_frame1(705, 720, 975, 300, 2)),
]
# The labels on the timer window are in the scheme's own colours, which
# are the scheme's to choose (Adwaita greys them in a window that is not
# active): their figures are shown, not held to the bar.
SCHEME_TEXTS = [
    ("Label1", in_frame1(465, 240, 1485, 375, 1)),
    ("Label2", in_frame1(750, 480, 1095, 255, 1)),
    ("Label3", box(150, 150, 960, 195, 1)),
]


def about_texts(outer_width_px):
    """About's texts: the controls on the window centre on half its outer
    width, those in the panel on half the panel's width, as the load does."""
    w2 = half(outer_width_px * TWIPS)
    panel_left, panel_top, panel_width = w2 - half(4020), 135, 4020

    def in_panel(width, top, height):
        return box(panel_left + half(panel_width) - half(width), panel_top + top, width, height, 2)

    def centred(width, top, height, inset=2):
        return box(w2 - half(width), top, width, height, inset)

    return [
        ("Title", in_panel(3855, 45, 270)),
        ("VersionLbl", in_panel(3885, 315, 210)),
        ("Compatibility", in_panel(3690, 585, 210)),
        ("Description", centred(4470, 1110, 300)),
        # Sized to its text: the whole band between the rule and the notice.
        ("CopyRight", box(300, 1590, ABOUT_CLIENT[0] - 600, 210, 1)),
        ("Warning", centred(5235, 2970, 1155)),
        # Inside the button's own frame.
        ("OK", centred(780, 4305, 315, 4)),
    ]


class Shot:
    """One screenshot of the whole screen, from xwd."""

    def __init__(self, data):
        fields = struct.unpack(">25I", data[:100])
        header_size, width, height = fields[0], fields[4], fields[5]
        self.lsb_first = fields[7] == 0
        self.bits, self.stride, ncolours = fields[11], fields[12], fields[19]
        self.masks = fields[14:17]
        if self.bits not in (24, 32):
            raise AssertionError("xwd gave %d bits a pixel, 24 or 32 expected" % self.bits)
        self.bytes = self.bits // 8
        self.width, self.height = width, height
        offset = header_size + 12 * ncolours
        self.pixels = data[offset:offset + self.stride * height]
        if len(self.pixels) != self.stride * height:
            raise AssertionError("xwd gave %d bytes of pixels, %d expected" % (len(self.pixels), self.stride * height))

    def pixel(self, x, y):
        i = y * self.stride + self.bytes * x
        value = int.from_bytes(self.pixels[i:i + self.bytes], "little" if self.lsb_first else "big")
        return tuple((value & mask) >> (mask & -mask).bit_length() - 1 for mask in self.masks)

    def region(self, rect):
        x, y, w, h = rect
        return [self.pixel(i, j) for j in range(y, y + h) for i in range(x, x + w)]

    def ppm(self, path):
        with open(path, "wb") as out:
            out.write(b"P6 %d %d 255\n" % (self.width, self.height))
            out.write(bytes(c for j in range(self.height) for i in range(self.width) for c in self.pixel(i, j)))


def luminance(colour):
    def linear(c):
        c /= 255.0
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in colour)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def most_common(pixels):
    return collections.Counter(pixels).most_common(1)[0][0]


def farthest(pixels, colour):
    return max(pixels, key=lambda p: sum((a - b) ** 2 for a, b in zip(p, colour)))


def text_contrast(pixels):
    """(background, ink, contrast) of a text's box."""
    background = most_common(pixels)
    ink = farthest(pixels, background)
    return background, ink, contrast(background, ink)


def shift(rect, origin):
    return (rect[0] + origin[0], rect[1] + origin[1]) + tuple(rect[2:])


def scaled(rect, scale, inset_x=0):
    """A rectangle in pixels at scale 1 as device pixels at scale, every
    pixel it touches, less inset_x device pixels left and right."""
    x, y, w, h = rect
    left, top = int(x * scale), int(y * scale)
    right, bottom = -int(-(x + w) * scale), -int(-(y + h) * scale)
    inset = int(inset_x * scale)
    return (left + inset, top, right - left - 2 * inset, bottom - top)


def distance(a, b):
    return sum((x - y) ** 2 for x, y in zip(a, b)) ** 0.5


def ink(shot, rect):
    """(top, bottom, baseline) of a line of text in rect, in rows of the
    screen: its first and last inked row and the row below the lowest ink of
    most columns, since most letters stand on the baseline. A pixel is ink
    where it stands out from its row's most common colour (the background,
    or a frame's line the text may touch) by a fifth of the most that any
    pixel does, which takes in the faint rows of antialiased accents."""
    x, y, w, h = rect
    rows = [shot.region((x, y + j, w, 1)) for j in range(h)]
    bases = [most_common(row) for row in rows]
    reach = max(distance(p, base) for row, base in zip(rows, bases) for p in row) / 5
    inked, bottoms = [], collections.Counter()
    for i in range(w):
        column = [y + j for j, (row, base) in enumerate(zip(rows, bases)) if reach and distance(row[i], base) >= reach]
        if column:
            inked += column
            bottoms[max(column) + 1] += 1
    if not inked:
        return None
    return min(inked), max(inked), bottoms.most_common(1)[0][0]


class Schemes(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.desk = Desktop()

    def tearDown(self):
        self.desk.close()

    def missing(self, row):
        if shutil.which("xwd") is None:
            return "xwd (x11-apps)"
        if not QT_PLUGINS:
            return "Qt's plugin folder"
        for need in row.needs:
            path = need if need.startswith("/") else os.path.join(QT_PLUGINS, need)
            if not os.path.exists(path):
                return path
        return None

    def write_qt6ct(self, settings):
        folder = os.path.join(self.desk.env["XDG_CONFIG_HOME"], "qt6ct")
        os.makedirs(folder, exist_ok=True)
        # Written beside and renamed over, so qt6ct never reads half a file.
        path = os.path.join(folder, "qt6ct.conf")
        with open(path + ".new", "w") as out:
            out.write("[Appearance]\nstyle=Fusion\nstandard_dialogs=default\n%s\n" % settings)
        os.rename(path + ".new", path)

    def store_name(self):
        folder = os.path.join(self.desk.env["XDG_CONFIG_HOME"], "Tallyvex")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        fd = os.open(os.path.join(folder, "Tallyvex.conf"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w", encoding="utf-8") as out:
            out.write("[Event%%20Name]\n1=%s\n" % NAME)

    def open_both(self, row):
        d = self.desk
        for name in SCHEME_VARIABLES:
            d.env.pop(name, None)
        if row.qt6ct is not None:
            self.write_qt6ct(row.qt6ct)
        self.store_name()
        app = d.launch(env=row.env)
        timer = d.window_of(app, "Tallyvex 1")
        d.keys(timer, "alt+a")
        about = d.window_of(app, "About")
        # Side by side, so neither hides part of the other.
        d.x("xdotool", "windowmove", str(timer), "20", "20")
        poll("the timer window to move", lambda: d.frame(timer)[0] < 60)
        d.x("xdotool", "windowmove", str(about), "340", "20")
        poll("About to move", lambda: 300 <= d.frame(about)[0] < 400)
        return app, timer, about

    def shoot(self, windows, ready=lambda shot: True, what="both windows painted"):
        """A screenshot once two in a row agree on every window's pixels
        and ready accepts it."""
        rects = [self.desk.geometry(w)[:4] for w in windows]
        last = [None]

        def probe():
            taken = subprocess.run(["xwd", "-root", "-silent"], env=self.desk.env, capture_output=True)
            if taken.returncode != 0 or len(taken.stdout) < 100:
                return None  # tried again until the deadline
            shot = Shot(taken.stdout)
            regions = [shot.region((x, y, min(w, 40), min(h, 40))) + shot.region((x, y + h // 2, w, 1))
                       for x, y, w, h in rects]
            steady = last[0] == regions and ready(shot)
            last[0] = regions
            return shot if steady else None
        return poll(what, probe, timeout=20)

    def client_origins(self, timer, about):
        """Top-left of each window's client area (below the menu bar)."""
        tx, ty, tw, th, _ = self.desk.geometry(timer)
        ax, ay, aw, ah, _ = self.desk.geometry(about)
        self.assertEqual((tw, aw), (px(TIMER_CLIENT[0]), px(ABOUT_CLIENT[0])))
        return (tx, ty + th - px(TIMER_CLIENT[1])), (ax, ay + ah - px(ABOUT_CLIENT[1]))

    def measure(self, row, shot, timer, about):
        """Every figure of one screenshot, and the problems found in it."""
        d = self.desk
        timer_client, about_client = self.client_origins(timer, about)
        tx, ty, tw, th, _ = d.geometry(timer)
        problems, figures = [], []

        texts = [("timer", name, shift(rect, timer_client), True) for name, rect in TIMER_TEXTS]
        texts += [("About", name, shift(rect, about_client), True) for name, rect in about_texts(d.frame(about)[2])]
        texts += [("timer", name, shift(rect, timer_client), False) for name, rect in SCHEME_TEXTS]
        for window, name, rect, held in texts:
            background, ink, ratio = text_contrast(shot.region(rect))
            figures.append("%-5s %-13s %5.2f:1  ink %s on %s%s" %
                           (window, name, ratio, ink, background, "" if held else "  (the scheme's)"))
            if held and ratio < 4.5:
                problems.append("%s %s: contrast %.2f:1 (%s on %s)" % (window, name, ratio, ink, background))

        # The fixed pairs stay whatever the scheme.
        display = most_common(shot.region(shift(TIMER_TEXTS[0][1], timer_client)))
        if display != (255, 255, 255):
            problems.append("the display's background is %s, not white" % (display,))
        surface = most_common(shot.region(shift((0, 0) + tuple(px(v) for v in ABOUT_CLIENT), about_client)))
        if surface != (192, 192, 192):
            problems.append("About's surface is %s, not the fixed grey" % (surface,))

        # What the scheme colours follows it: the menu bar, the window, the
        # name box and About's button.
        menu = most_common(shot.region((tx, ty, tw, timer_client[1] - ty)))
        window = most_common(shot.region(shift((0, px(1700), tw, px(250)), timer_client)))
        name_box = most_common(shot.region(shift(box(1110, 120, 2415, 285, 3), timer_client)))
        button = most_common(shot.region(shift(dict(about_texts(d.frame(about)[2]))["OK"], about_client)))
        followed = (("menu bar", menu), ("timer window", window), ("name box", name_box), ("OK button", button))
        for what, colour in followed:
            if (luminance(colour) < 0.2) != row.dark:
                problems.append("the %s is %s: the %s scheme did not take effect" %
                                (what, colour, "dark" if row.dark else "light"))
        figures.append(", ".join("%s %s" % pair for pair in followed + (("About", surface),)))

        # The frames and rules, against what lies round them.
        lines = [
            ("MenuBar", shift((2, 0, tw - 4, 2), timer_client), window),
            ("Frame1", shift((px(FRAME1[0]) + 3, px(FRAME1[1]), px(2445) - 6, 2), timer_client), window),
            ("Frame1 left", shift((px(FRAME1[0]), px(FRAME1[1]) + 3, 2, px(1110) - 6), timer_client), window),
            ("CumTimeLbl border", shift(box(FRAME1[0] + 705, FRAME1[1] + 720, 975, 15, 0)[:3] + (1,),
                                        timer_client), (255, 255, 255)),
            ("Line1", shift((px(300) + 4, px(1530) - 1, px(ABOUT_CLIENT[0] - 600) - 8, 2), about_client), surface),
        ]
        for name, rect, around in lines:
            pixels = shot.region(rect)
            ratio = contrast(farthest(pixels, around), around)
            figures.append("line  %-17s %5.2f:1 against %s" % (name, ratio, around))
            if ratio < 1.4:
                problems.append("%s is not drawn (%.2f:1 against %s)" % (name, ratio, around))
        return figures, problems

    def check(self, label, row, shot, timer, about):
        figures, problems = self.measure(row, shot, timer, about)
        keep = os.environ.get("TALLYVEX_SCHEMES_SHOTS")
        if keep:
            shot.ppm(os.path.join(keep, label + ".ppm"))
        sys.stderr.write("\n%s:\n  %s\n" % (label, "\n  ".join(figures)))
        self.assertEqual(problems, [])

    def name_box(self, row, scale):
        """The name box's text against a bare QLineEdit's, both drawn at
        scale: (figures, problems)."""
        d = self.desk
        env = dict(row.env, QT_SCALE_FACTOR=str(scale))
        app = d.launch(env=env)
        timer = d.window_of(app, "Tallyvex 1")
        bare = subprocess.Popen([BARE_BOX, NAME], env=dict(d.env, **env), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        d.apps.append(bare)
        reference = d.window_of(bare, "bare name box")
        d.x("xdotool", "windowmove", str(timer), "20", "20")
        d.x("xdotool", "windowmove", str(reference), "20", "500")
        poll("both windows to move", lambda: d.frame(timer)[0] < 60 and 450 < d.frame(reference)[1] < 550)
        shot = self.shoot([timer, reference], what="the name box and the bare one painted")

        tx, ty, tw, th, _ = d.geometry(timer)
        client = (tx, ty + th - round(TIMER_CLIENT[1] / TWIPS * scale))
        # Clear of the frames' rounded corners left and right.
        box = ink(shot, shift(scaled(box_px(1110, 120, 2415, 285), scale, 6), client))
        label = ink(shot, shift(scaled(box_px(150, 150, 960, 195), scale), client))
        rx, ry, rw, rh, _ = d.geometry(reference)
        bare_ink = ink(shot, shift(scaled((0, 0, rw / scale, rh / scale), scale, 6), (rx, ry)))
        d.close_window(timer, app)
        kill_app(bare)

        label_text = "%gx" % scale
        if box is None or bare_ink is None or label is None:
            return ["%-4s no ink: name box %s, bare %s, label %s" % (label_text, box, bare_ink, label)], \
                ["%s: a text left no ink" % label_text]
        height, bare_height = box[1] - box[0] + 1, bare_ink[1] - bare_ink[0] + 1
        figures = ["%-4s name box ink %2d rows (bare QLineEdit %2d of %d), baseline row %d (label's %d)" %
                   (label_text, height, bare_height, rh, box[2] - client[1], label[2] - client[1])]
        problems = []
        if height != bare_height:
            problems.append("%s: the name box inks %d rows, a bare QLineEdit %d" % (label_text, height, bare_height))
        if box[2] != label[2]:
            problems.append("%s: the name's baseline is %+d rows from its label's" % (label_text, box[2] - label[2]))
        return figures, problems

    def run_row(self, row):
        missing = self.missing(row)
        if missing:
            self.skipTest("%s is not installed" % missing)
        app, timer, about = self.open_both(row)
        shot = self.shoot([timer, about])
        self.check(row.name, row, shot, timer, about)
        self.desk.close_window(timer, app)
        figures, problems = [], []
        for scale in SCALES:
            found = self.name_box(row, scale)
            figures += found[0]
            problems += found[1]
        sys.stderr.write("%s, the event name box:\n  %s\n" % (row.name, "\n  ".join(figures)))
        self.assertEqual(problems, [])

    # A scheme changed under the running program reaches both windows: qt6ct
    # reads its settings again when they change on disk.
    def test_changed_while_running(self):
        light = ROWS[0]._replace(env={"QT_QPA_PLATFORMTHEME": "qt6ct"}, qt6ct=QT6CT_LIGHT)
        dark = next(row for row in ROWS if row.name == "qt6ct_darker")
        missing = self.missing(dark)
        if missing:
            self.skipTest("%s is not installed" % missing)
        app, timer, about = self.open_both(light)
        self.check("qt6ct_light", light, self.shoot([timer, about]), timer, about)
        self.write_qt6ct(QT6CT_DARKER)
        tx, ty, tw, _, _ = self.desk.geometry(timer)

        def darkened(shot):
            return luminance(most_common(shot.region((tx, ty, tw, 10)))) < 0.2
        shot = self.shoot([timer, about], darkened, "the menu bar to turn dark")
        self.check("qt6ct_light_then_darker", dark, shot, timer, about)


def add_rows():
    for row in ROWS:
        setattr(Schemes, "test_" + row.name, lambda self, row=row: self.run_row(row))


add_rows()

if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        sys.argv[1:] = ["Schemes.test_" + name for name in sys.argv[1:]]
    run_tests()
