#!/usr/bin/env python3
"""CPU time (utime+stime from /proc) per minute of tallyvex and of the bare
Qt window, idle, counting, and counting while minimized, under Xvfb with
openbox. Usage: bench/cpu_per_minute.py [seconds per phase, default 60]"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../tests/e2e"))
from desktop import BINARY_DIR, TALLYVEX, Desktop  # noqa: E402

SECONDS = float(sys.argv[1]) if len(sys.argv) > 1 else 60.0
TICK = os.sysconf("SC_CLK_TCK")


def cpu_ms(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000.0 / TICK


def switches(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches"):
                return int(line.split()[1])
    return 0


def measure(desk, pid):
    c0, s0, t0 = cpu_ms(pid), switches(pid), time.monotonic()
    time.sleep(SECONDS)
    scale = 60.0 / (time.monotonic() - t0)
    return (cpu_ms(pid) - c0) * scale, (switches(pid) - s0) * scale


def run(binary, title):
    desk = Desktop()
    try:
        app = desk.launch(binary)
        wid = desk.window_of(app, title)
        time.sleep(2)
        rows = [("idle",) + measure(desk, app.pid)]
        desk.keys(wid, "alt+s")
        rows.append(("counting",) + measure(desk, app.pid))
        desk.x("xdotool", "windowminimize", str(wid))
        rows.append(("counting, minimized",) + measure(desk, app.pid))
        return rows
    finally:
        desk.close()


def main():
    ours = run(TALLYVEX, "Tallyvex 1")
    bare = run(os.path.join(BINARY_DIR, "bench", "bare_window"), "bare 1")
    print("%-22s %14s %14s %16s %16s" % ("phase", "tallyvex ms/min", "bare ms/min", "tallyvex wakeups", "bare wakeups"))
    for (phase, c1, w1), (_, c2, w2) in zip(ours, bare):
        print("%-22s %14.0f %14.0f %16.0f %16.0f" % (phase, c1, c2, w1, w2))


if __name__ == "__main__":
    main()
