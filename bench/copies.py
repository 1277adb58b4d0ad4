#!/usr/bin/env python3
"""Many copies at once, in one run under Xvfb and openbox.

    bench/copies.py [--rounds N] [--samples S] [--running R] [--closing C]

Builds Release into build-release, then, N rounds of each, reports:
- the start to first frame of a first copy (after one launch that is not
  measured), of copy R+1 while R copies run (the start scans and claims the
  markers of the others), and of a copy beside R bare Qt windows: what the
  X server and the window manager add for R more windows, with no other
  copy's marker to probe;
- the time for C copies asked to close at the same moment to have all
  ended (each close takes the store lock to lower the count and save the
  name).
Each round takes S launches of each of the three starts (each closed and
ended before the next), as one launch's start moves by 10 % and more with
the machine. Figures are medians over every launch, with min and max; the
ratio is copy R+1 to the first.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BUILD = os.path.join(ROOT, "build-release")
os.environ["TALLYVEX_BINARY_DIR"] = BUILD
sys.path.insert(0, os.path.join(ROOT, "tests/e2e"))
from desktop import TALLYVEX, Desktop, poll  # noqa: E402


BARE = os.path.join(BUILD, "bench/bare_window")


def start_ms(desk, program=TALLYVEX):
    """Starts one copy through map_wait; returns (ms to first frame, pid)."""
    out = subprocess.run([os.path.join(BUILD, "bench/map_wait"), program], env=desk.env, capture_output=True,
                         text=True, timeout=60).stdout.split()
    return float(out[1]), int(out[2])


def window_of(desk, pid):
    return poll("a window of %d" % pid, lambda: next((w for w, p, _ in desk.windows() if p == pid), None),
                timeout=30)


def gone(pid):
    return not os.path.exists("/proc/%d" % pid) or open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()[0] == "Z"


def close_all(desk, pids, timeout=60):
    """Asks every window to close at once; returns seconds until all ended."""
    windows = [window_of(desk, pid) for pid in pids]
    start = time.monotonic()
    closers = [subprocess.Popen(["wmctrl", "-i", "-c", str(w)], env=desk.env) for w in windows]
    for closer in closers:
        closer.wait()
    poll("every copy to end", lambda: all(gone(pid) for pid in pids), timeout=timeout)
    elapsed = time.monotonic() - start
    for pid in pids:
        try:
            os.waitpid(pid, 0)
        except ChildProcessError:
            pass
    return elapsed


def one_round(running, closing, samples=5):
    """(first copies, copies running+1, seconds for closing copies to end,
    copies beside running bare windows): lists of sample times in ms, but
    the closing."""
    desk = Desktop()

    def alone():
        ms, pid = start_ms(desk)
        window_of(desk, pid)
        close_all(desk, [pid])
        return ms

    try:
        # The first launch of a session reads the binary and is the window
        # manager's first client: not what the count costs.
        close_all(desk, [start_ms(desk)[1]])
        first = [alone() for _ in range(samples)]
        pids = [start_ms(desk)[1] for _ in range(running)]
        for p in pids:
            window_of(desk, p)
        last = [alone() for _ in range(samples)]
        close_all(desk, pids)
        bare = [start_ms(desk, BARE)[1] for _ in range(running)]
        for p in bare:
            window_of(desk, p)
        beside = [alone() for _ in range(samples)]
        close_all(desk, bare)
        pids = [start_ms(desk)[1] for _ in range(closing)]
        closed = close_all(desk, pids) if pids else 0.0
        return first, last, closed, beside
    finally:
        desk.close()


def figure(values, unit):
    return "%8.1f %s  (min %.1f, max %.1f)" % (statistics.median(values), unit, min(values), max(values))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--samples", type=int, default=5, help="launches of each start per round")
    parser.add_argument("--running", type=int, default=31)
    parser.add_argument("--closing", type=int, default=50)
    args = parser.parse_args()
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--parallel", "6", "--target", "tallyvex",
                    "map_wait", "bare_window"], check=True, stdout=subprocess.DEVNULL)
    rounds = [one_round(args.running, args.closing, args.samples) for _ in range(args.rounds)]
    first = [ms for r in rounds for ms in r[0]]
    last = [ms for r in rounds for ms in r[1]]
    closed = [r[2] * 1000 for r in rounds]
    beside = [ms for r in rounds for ms in r[3]]
    print("%d rounds of %d launches, %d cores" % (args.rounds, args.samples, os.cpu_count() or 0))
    print("first copy, start to first frame:     " + figure(first, "ms"))
    print("copy %d while %d run, to first frame:  " % (args.running + 1, args.running) + figure(last, "ms"))
    print("ratio, median:                        %8.2f" % (statistics.median(last) / statistics.median(first)))
    print("a copy beside %d bare windows:          " % args.running + figure(beside, "ms"))
    print("ratio to the first, median:           %8.2f" % (statistics.median(beside) / statistics.median(first)))
    print("%d copies closed at once, all ended:   " % args.closing + figure(closed, "ms"))


if __name__ == "__main__":
    main()
