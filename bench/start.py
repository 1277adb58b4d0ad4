#!/usr/bin/env python3
"""Start to first frame beside the bare toolkit, in one session under Xvfb
and openbox, with the ratios against the goals.

    bench/start.py [--rounds N] [--cold-rounds N] [--cpu-rounds N]
                   [--cpu-seconds S] [--copies-rounds N]
                   [--program NAME=PATH]... [--only CONDITION,...] [--no-build]

Builds Release into build-release, then launches tallyvex and the bare Qt
window (bench/bare_window.cpp) alternately, launch by launch, the order
swapped every other round, so drift in the machine's load falls on all
alike. Conditions:
- few: a fontconfig file of its own with only the Liberation and DejaVu
  folders (the system's rules, a cache of its own);
- all: every installed face;
- cold-few, cold-all: the same with the page cache dropped before each
  launch (as root; skipped with a note otherwise);
- slow-sync: few fonts, every fsync, fdatasync and rename 50 ms slower
  (the slow_disk preload, in every program alike).
"First frame": the first drawing the X server receives into the program's
own window, reported by the DAMAGE extension (bench/map_wait.cpp); Qt
draws only once the window is mapped and exposed, and the window manager's
drawing into its frame does not count. PSS is read half a second after the
first frame in the warm conditions. Counting CPU: Alt+S, then the CPU time
of every thread (/proc/PID/task/*/schedstat, in nanoseconds) over S
seconds, few fonts. Copies: bench/copies.py, copy 32 while 31 run, and a copy
beside 31 bare windows.
--program adds another binary to the alternation (say, the code before a
change); ratios are always against the bare window.
"""
import argparse
import glob
import os
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import copies  # noqa: E402
from run import BUILD, ROOT, RICH_FONTS, Desktop, ended, few_fonts_config, font_faces, machine, memory_kib, poll  # noqa: E402

FLOOR = "bare Qt window"
SLOW_SYNC_MS = 50
# The figure each goal is on, the condition, and the largest ratio to the
# floor that meets it.
GOALS = [("median", "few", 0.95), ("median", "all", 0.90), ("median", "cold-few", 0.95),
         ("median", "cold-all", 0.95), ("p90", "slow-sync", 1.00)]
PSS_GOAL = 1.05
CPU_GOAL = 1.05
COPIES_GOAL = 1.05


def percentile(values, q):
    """Linear between the two nearest ranks, as numpy's default does."""
    ordered = sorted(values)
    rank = (len(ordered) - 1) * q
    low = int(rank)
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (rank - low)


def drop_caches():
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


def cpu_ns(pid):
    """CPU time of every thread of pid so far, in nanoseconds."""
    total = 0
    for path in glob.glob("/proc/%d/task/*/schedstat" % pid):
        try:
            with open(path) as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


def start(command, env):
    """One launch through map_wait: (ms to mapped, ms to first frame, pid),
    or None when no frame came within 30 s."""
    waiter = subprocess.Popen([os.path.join(BUILD, "bench/map_wait")] + command, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True, start_new_session=True)
    try:
        out = waiter.communicate(timeout=30)[0].split()
    except subprocess.TimeoutExpired:
        os.killpg(waiter.pid, signal.SIGTERM)
        waiter.communicate()
        return None
    return float(out[0]), float(out[1]), int(out[2])


def stop(pid):
    # Tallyvex closes its window on SIGTERM, the same close as from the
    # window manager; the bare window just ends.
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    poll("pid %d to end" % pid, lambda: ended(pid), timeout=20)


def launch(command, env, pss=False):
    started = start(command, env)
    if started is None:
        raise RuntimeError("%s showed no frame within 30 s" % command[0])
    mapped, frame, pid = started
    if mapped < 0:
        print("%s: a frame before any window was mapped; map_wait misread it" % command[0], file=sys.stderr)
    row = {"frame": frame, "mapped": mapped}
    try:
        if pss:
            time.sleep(0.5)
            row["pss"], row["rss"] = memory_kib(pid)
    finally:
        stop(pid)
    return row


def counting_cpu(desk, command, env, seconds):
    """CPU ms per minute while counting."""
    mapped, frame, pid = start(command, env)
    try:
        wid = poll("a window of %s" % command[0], lambda: next((w for w, p, _ in desk.windows() if p == pid), None))
        desk.keys(wid, "alt+s")
        # Let the start of the count and the focus change settle first.
        time.sleep(1)
        c0, t0 = cpu_ns(pid), time.monotonic()
        time.sleep(seconds)
        return (cpu_ns(pid) - c0) / 1e6 * 60.0 / (time.monotonic() - t0)
    finally:
        stop(pid)


def ratio(a, b):
    return a / b if b else float("nan")


def verdict(value, goal):
    return "meets" if value <= goal else "misses"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=24, help="launches of each program per warm condition")
    parser.add_argument("--cold-rounds", type=int, default=8, help="launches of each per cold condition")
    parser.add_argument("--cpu-rounds", type=int, default=3)
    parser.add_argument("--cpu-seconds", type=float, default=5.0)
    parser.add_argument("--copies-rounds", type=int, default=3)
    parser.add_argument("--program", action="append", default=[], metavar="NAME=PATH")
    parser.add_argument("--only", default="few,all,cold-few,cold-all,slow-sync",
                        help="conditions, comma-separated")
    parser.add_argument("--no-build", action="store_true")
    args = parser.parse_args()

    if not args.no_build:
        subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=ON"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", BUILD, "--parallel", "6", "--target", "tallyvex", "bare_window",
                        "map_wait", "tallyvex_slow_disk"], check=True, stdout=subprocess.DEVNULL)
    programs = {"tallyvex": [os.path.join(BUILD, "tallyvex")], FLOOR: [os.path.join(BUILD, "bench/bare_window")]}
    for entry in args.program:
        name, path = entry.split("=", 1)
        programs[name] = [os.path.abspath(path)]
    root = os.geteuid() == 0
    if root:
        missing = [p for p in RICH_FONTS if subprocess.run(["dpkg", "-s", p], capture_output=True).returncode]
        if missing:
            subprocess.run(["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing, check=True,
                           stdout=subprocess.DEVNULL)

    few = {"FONTCONFIG_FILE": few_fonts_config()}
    preload = os.path.join(BUILD, "tests/support/libtallyvex_slow_disk.so")
    conditions = {
        "few": (few, args.rounds, False),
        "all": ({}, args.rounds, False),
        "cold-few": (few, args.cold_rounds, True),
        "cold-all": ({}, args.cold_rounds, True),
        "slow-sync": (dict(few, LD_PRELOAD=preload, TALLYVEX_SLOW_SYNC_MS=str(SLOW_SYNC_MS)), args.rounds, False),
    }
    wanted = [c for c in args.only.split(",") if c]
    notes = []
    if not root and any(c.startswith("cold") for c in wanted):
        notes.append("cold conditions skipped: dropping the page cache needs root")
        wanted = [c for c in wanted if not c.startswith("cold")]
    if "slow-sync" in wanted and not os.path.exists(preload):
        notes.append("slow-sync skipped: %s is not built" % preload)
        wanted.remove("slow-sync")

    t_begin = time.monotonic()
    desk = Desktop()
    results = {c: {name: [] for name in programs} for c in wanted}
    cpu = {name: [] for name in programs}
    loads = []
    try:
        faces = {"few": font_faces(dict(desk.env, **few)), "all": font_faces(desk.env)}
        # Warm the font caches, so no launch pays for building them.
        for extra in ({}, few):
            subprocess.run(["fc-cache"], env=dict(desk.env, **extra), check=True)
        # One launch of each kind first, unmeasured: the first run of a
        # binary after a build pays for reading it.
        for command in programs.values():
            launch(command, dict(desk.env, **few))
        for condition in wanted:
            extra, rounds, cold = conditions[condition]
            env = dict(desk.env, **extra)
            for i in range(rounds):
                order = list(programs.items())
                if i % 2:
                    order.reverse()
                for name, command in order:
                    if cold:
                        drop_caches()
                    row = launch(command, env, pss=condition in ("few", "all"))
                    results[condition][name].append(row)
                    print("%s, round %d, %s: %.1f ms" % (condition, i + 1, name, row["frame"]), file=sys.stderr)
            loads.append(os.getloadavg()[0])
        for i in range(args.cpu_rounds):
            order = list(programs.items())
            if i % 2:
                order.reverse()
            for name, command in order:
                cpu[name].append(counting_cpu(desk, command, dict(desk.env, **few), args.cpu_seconds))
    finally:
        desk.close()
    copy_rounds = [copies.one_round(31, 0) for _ in range(args.copies_rounds)]
    elapsed = time.monotonic() - t_begin

    print("Machine: %s" % machine())
    print("Load average during the run: %s; %.0f s in all" % (", ".join("%.1f" % v for v in loads), elapsed))
    print("Faces (fc-list | wc -l): few %d, all %d" % (faces["few"], faces["all"]))
    for note in notes:
        print("Note: " + note)
    print()
    names = list(programs)
    print("Start to first frame (ms), median and 90th percentile; ratios to the %s:" % FLOOR)
    print()
    print("| condition | launches | " + " | ".join("%s median / p90" % n for n in names) +
          " | ratio median | ratio p90 |")
    print("|---|---|" + "---|" * (len(names) + 2))
    figures = {}
    for condition in wanted:
        row = results[condition]
        med = {n: statistics.median(r["frame"] for r in row[n]) for n in names}
        p90 = {n: percentile([r["frame"] for r in row[n]], 0.9) for n in names}
        figures[condition] = {"median": ratio(med["tallyvex"], med[FLOOR]), "p90": ratio(p90["tallyvex"], p90[FLOOR])}
        extra = "".join("; %s %.2f / %.2f" % (n, ratio(med[n], med[FLOOR]), ratio(p90[n], p90[FLOOR]))
                        for n in names if n not in ("tallyvex", FLOOR))
        print("| %s | %d | %s | %.2f | %.2f |%s" % (
            condition, len(row["tallyvex"]), " | ".join("%.1f / %.1f" % (med[n], p90[n]) for n in names),
            figures[condition]["median"], figures[condition]["p90"], extra))
    print()
    print("Mapped to first frame (ms), median: " + "; ".join(
        "%s %s" % (c, ", ".join("%s %.1f" % (n, statistics.median(r["frame"] - r["mapped"] for r in results[c][n]))
                                for n in names)) for c in wanted))
    print()
    print("Goals:")
    for figure, condition, goal in GOALS:
        if condition in figures:
            value = figures[condition][figure]
            print("  %-9s %-6s ratio %.2f, goal <= %.2f: %s" % (condition, figure, value, goal, verdict(value, goal)))
    for condition in ("few", "all"):
        if condition in wanted:
            pss = {n: statistics.median(r["pss"] for r in results[condition][n]) for n in names}
            rss = {n: statistics.median(r["rss"] for r in results[condition][n]) for n in names}
            value = ratio(pss["tallyvex"], pss[FLOOR])
            print("  PSS, %s fonts: %s KiB; ratio %.2f, goal <= %.2f: %s (RSS ratio %.2f)" % (
                condition, ", ".join("%s %.0f" % (n, pss[n]) for n in names), value, PSS_GOAL,
                verdict(value, PSS_GOAL), ratio(rss["tallyvex"], rss[FLOOR])))
    if args.cpu_rounds:
        med = {n: statistics.median(cpu[n]) for n in names}
        value = ratio(med["tallyvex"], med[FLOOR])
        print("  counting CPU (ms/min, %d x %.0f s): %s; ratio %.2f, goal <= %.2f: %s" % (
            args.cpu_rounds, args.cpu_seconds, ", ".join("%s %.1f" % (n, med[n]) for n in names), value, CPU_GOAL,
            verdict(value, CPU_GOAL)))
    if copy_rounds:
        first = statistics.median(ms for r in copy_rounds for ms in r[0])
        last = statistics.median(ms for r in copy_rounds for ms in r[1])
        value = ratio(last, first)
        beside = statistics.median(ms for r in copy_rounds for ms in r[3])
        print("  copy 32 with 31 running: %.1f ms, the first %.1f ms (%d rounds of %d); ratio %.2f, goal <= %.2f: %s" % (
            last, first, len(copy_rounds), len(copy_rounds[0][0]), value, COPIES_GOAL, verdict(value, COPIES_GOAL)))
        print("  a copy beside 31 bare windows (no markers to probe): %.1f ms, ratio %.2f to the first" % (
            beside, ratio(beside, first)))


if __name__ == "__main__":
    main()
