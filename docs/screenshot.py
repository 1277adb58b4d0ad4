#!/usr/bin/env python3
"""Takes the README's screenshot of both windows under Xvfb and openbox:
    docs/screenshot.py [build dir]    (needs imagemagick for `import`)"""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../tests/e2e"))
if len(sys.argv) > 1:
    os.environ["TALLYVEX_BINARY_DIR"] = os.path.abspath(sys.argv[1])
from desktop import Desktop  # noqa: E402


def main():
    desk = Desktop(800, 600)
    try:
        app = desk.launch()
        timer = desk.window_of(app, "Tallyvex 1")
        desk.activate(timer)
        desk.x("xdotool", "mousemove", "--window", str(timer), "150", "35", "click", "1")
        desk.x("xdotool", "type", "--delay", "5", "Sourdough proof")
        desk.x("xdotool", "key", "Tab", "alt+s")
        time.sleep(3.2)  # let the clock show a few seconds
        desk.x("xdotool", "windowmove", str(timer), "40", "200")
        desk.keys(timer, "alt+a")
        about = desk.window_of(app, "About")
        desk.x("xdotool", "windowmove", str(about), "330", "60")
        time.sleep(0.5)  # let both windows finish painting
        frames = [desk.frame(w) for w in (timer, about)]
        left = min(f[0] for f in frames) - 10
        top = min(f[1] for f in frames) - 10
        right = max(f[0] + f[2] for f in frames) + 10
        bottom = max(f[1] + f[3] for f in frames) + 10
        out = os.path.join(HERE, "screenshot.png")
        subprocess.run(["import", "-display", desk.display, "-window", "root", "-crop",
                        "%dx%d+%d+%d" % (right - left, bottom - top, left, top), "+repage", out], check=True)
        print(out)
    finally:
        desk.close()


if __name__ == "__main__":
    main()
