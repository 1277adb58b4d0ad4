#!/usr/bin/env python3
"""Tallyvex beside the bare toolkit, in one run under Xvfb and openbox.

    bench/run.py [--launches N] [--seconds S] [--peers]

Builds Release into build-release, then launches tallyvex and the bare Qt
window (bench/bare_window.cpp) alternately, N times each, and reports per
launch: exec to first map, PSS and RSS two seconds after mapping, CPU time
per minute idle, counting and counting minimized (utime+stime over S
seconds each), and voluntary context switches per minute (wakeups). Then
the cost of one tick (bench_tick). --peers also installs KTimer and
KTeaTime from Debian (as root) and measures their start and memory.
Figures are medians with min and max, and the ratio to the bare window.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BUILD = os.path.join(ROOT, "build-release")
os.environ["TALLYVEX_BINARY_DIR"] = BUILD
sys.path.insert(0, os.path.join(ROOT, "tests/e2e"))
from desktop import Desktop, poll  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def cpu_ms(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000.0 / TICK


def wakeups(pid):
    with open("/proc/%d/status" % pid) as f:
        return next(int(line.split()[1]) for line in f if line.startswith("voluntary_ctxt_switches"))


def memory_kib(pid):
    values = {}
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            parts = line.split()
            if parts[0] in ("Rss:", "Pss:"):
                values[parts[0][:-1]] = int(parts[1])
    return values["Pss"], values["Rss"]


def per_minute(pid, seconds):
    c0, w0, t0 = cpu_ms(pid), wakeups(pid), time.monotonic()
    time.sleep(seconds)
    scale = 60.0 / (time.monotonic() - t0)
    return (cpu_ms(pid) - c0) * scale, (wakeups(pid) - w0) * scale


def launch(desk, command, seconds, keys=True):
    out = subprocess.run([os.path.join(BUILD, "bench/map_wait")] + command, env=desk.env, capture_output=True,
                         text=True, timeout=60).stdout.split()
    start_ms, pid = float(out[0]), int(out[1])
    wid = poll("a window of %s" % command[0], lambda: next((w for w, p, _ in desk.windows() if p == pid), None))
    time.sleep(2)
    pss, rss = memory_kib(pid)
    row = {"start to mapped (ms)": start_ms, "PSS (KiB)": pss, "RSS (KiB)": rss}
    if seconds > 0:
        row["CPU idle (ms/min)"], row["wakeups idle (/min)"] = per_minute(pid, seconds)
        if keys:
            desk.keys(wid, "alt+s")
            row["CPU counting (ms/min)"], row["wakeups counting (/min)"] = per_minute(pid, seconds)
            desk.x("xdotool", "windowminimize", str(wid))
            row["CPU minimized (ms/min)"], row["wakeups minimized (/min)"] = per_minute(pid, seconds)
    desk.x("wmctrl", "-i", "-c", str(wid))
    try:
        os.waitpid(pid, 0)
    except ChildProcessError:
        poll("the program to end", lambda: not os.path.exists("/proc/%d" % pid), timeout=20)
    return row


def summary(rows):
    keys = list(rows[0].keys())
    return {k: (statistics.median(r[k] for r in rows), min(r[k] for r in rows), max(r[k] for r in rows))
            for k in keys}


def tick_cost():
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=os.path.join(BUILD, "bench-home"))
    out = subprocess.run([os.path.join(BUILD, "bench/bench_tick")], env=env, capture_output=True, text=True).stdout
    lines = out.splitlines()
    return ["%s %s" % (lines[i].split('"')[1], lines[i + 1].strip()) for i, line in enumerate(lines)
            if line.startswith("RESULT")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--launches", type=int, default=10)
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--peers", action="store_true")
    args = parser.parse_args()

    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--parallel", str(os.cpu_count() or 2), "--target", "tallyvex",
                    "bare_window", "bench_tick", "map_wait"], check=True, stdout=subprocess.DEVNULL)
    programs = {"tallyvex": [os.path.join(BUILD, "tallyvex")],
                "bare Qt window": [os.path.join(BUILD, "bench/bare_window")]}
    peers = {}
    if args.peers:
        if os.geteuid() == 0:
            subprocess.run(["apt-get", "install", "-y", "-qq", "ktimer", "kteatime"], check=True,
                           stdout=subprocess.DEVNULL)
        peers = {name: [shutil.which(name)] for name in ("ktimer", "kteatime") if shutil.which(name)}

    results = {name: [] for name in list(programs) + list(peers)}
    desk = Desktop()
    try:
        for i in range(args.launches):
            # Alternate, and swap the order every other round, so drift in
            # the machine's load falls on both alike.
            order = list(programs.items()) if i % 2 == 0 else list(reversed(programs.items()))
            for name, command in order + list(peers.items()):
                results[name].append(launch(desk, command, args.seconds if name in programs else 0,
                                            keys=name in programs))
                print("launch %d %s: %s" % (i + 1, name, results[name][-1]), file=sys.stderr)
    finally:
        desk.close()

    floor = summary(results["bare Qt window"])
    print("| figure | " + " | ".join(results) + " | tallyvex / floor |")
    print("|---|" + "---|" * (len(results) + 1))
    sums = {name: summary(rows) for name, rows in results.items()}
    for key in floor:
        cells = []
        for name in results:
            if key in sums[name]:
                med, lo, hi = sums[name][key]
                cells.append("%.1f (%.1f to %.1f)" % (med, lo, hi))
            else:
                cells.append("")
        ratio = sums["tallyvex"][key][0] / floor[key][0] if floor[key][0] else float("nan")
        print("| %s | %s | %.2f |" % (key, " | ".join(cells), ratio))
    print()
    print("One tick (QBENCHMARK, wall time, offscreen):")
    for line in tick_cost():
        print("  " + line)


if __name__ == "__main__":
    main()
