#!/usr/bin/env python3
"""The settings store's figures, beside the bare Qt window, in one run under
Xvfb and openbox.

    bench/store.py [--launches N] [--copies C]

Builds Release with the test helpers into build-store-bench, then reports:
- start to first frame (map_wait) of tallyvex and of bare_window, launched
  alternately N times each, on a quiet disk and with fsync, fdatasync and
  rename slowed to 50 ms (tests/support/slow_disk.cpp, preloaded into
  both); median and 90th percentile, and the ratio to the bare window;
- C copies started at once with fsync at 200 ms: until every window is
  numbered, until the stored count reads C, and until all have ended after
  being closed at once;
- with another copy stuck holding a lock (SIGSTOP): start to first frame, and
  the longest answer of the window in 20 rounds of minimize and restore
  (from the request to the caption showing the change) while nobody holds
  a lock (the floor: xdotool, the window manager and X), while the stuck
  copy holds the store lock, and while it holds the count lock.
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BUILD = os.path.join(ROOT, "build-store-bench")
os.environ["TALLYVEX_BINARY_DIR"] = BUILD
sys.path.insert(0, os.path.join(ROOT, "tests/e2e"))
from desktop import TALLYVEX, Desktop, poll  # noqa: E402

MAP_WAIT = os.path.join(BUILD, "bench", "map_wait")
BARE = os.path.join(BUILD, "bench", "bare_window")
SLOW_DISK = os.path.join(BUILD, "tests", "support", "libtallyvex_slow_disk.so")
STORE_CLIENT = os.path.join(BUILD, "tests", "settings", "store_client")


def slow(ms):
    return {"LD_PRELOAD": SLOW_DISK, "TALLYVEX_SLOW_SYNC_MS": str(ms)} if ms else {}


def start_ms(desk, program, env):
    out = subprocess.run([MAP_WAIT, program], env=dict(desk.env, **env), capture_output=True, text=True,
                         timeout=60).stdout.split()
    # map_wait prints the map, the first frame (both in ms) and the pid.
    return float(out[1]), int(out[2])


def window_of(desk, pid, title=None):
    return poll("a window of %d" % pid,
                lambda: next((w for w, p, n in desk.windows() if p == pid and (title is None or n == title)), None),
                timeout=60)


def end(pid):
    os.kill(pid, signal.SIGTERM)
    try:
        os.waitpid(pid, 0)
    except ChildProcessError:
        pass


def gone(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def figure(values):
    return "median %7.1f ms  p90 %7.1f ms  (min %.1f, max %.1f)" % (
        statistics.median(values), percentile(values, 90), min(values), max(values))


def starts(desk, launches, delay):
    ours, bare = [], []
    for i in range(launches):
        order = [(TALLYVEX, ours), (BARE, bare)]
        if i % 2:
            order.reverse()
        for program, into in order:
            ms, pid = start_ms(desk, program, slow(delay))
            window_of(desk, pid)
            end(pid)
            into.append(ms)
    return ours, bare


def many_copies(desk, copies, delay):
    env = dict(desk.env, **slow(delay))
    begin = time.monotonic()
    apps = [subprocess.Popen([TALLYVEX], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(copies)]
    pids = {a.pid for a in apps}
    expected = sorted("Tallyvex %d" % n for n in range(1, copies + 1))
    windows = poll("numbered windows", lambda: (w := [x for x in desk.windows() if x[1] in pids])
                   and sorted(n for _, _, n in w) == expected and w, timeout=300)
    numbered = time.monotonic() - begin
    poll("the stored count", lambda: desk.stored("Instances") == str(copies), timeout=300)
    counted = time.monotonic() - begin
    begin = time.monotonic()
    for closer in [subprocess.Popen(["wmctrl", "-i", "-c", str(w)], env=desk.env) for w, _, _ in windows]:
        closer.wait()
    for app in apps:
        app.wait(timeout=300)
    closed = time.monotonic() - begin
    assert desk.stored("Instances") == "0", desk.stored("Instances")
    return numbered, counted, closed


def longest_answer(desk, wid, rounds=20):
    """The longest time from a minimize or restore to the caption that
    shows it: how long the window may keep the user waiting."""
    longest = 0.0
    for _ in range(rounds):
        begin = time.monotonic()
        desk.x("xdotool", "windowminimize", str(wid))
        poll("the minimized caption", lambda: "   " in (desk.caption(wid) or ""))
        longest = max(longest, time.monotonic() - begin)
        begin = time.monotonic()
        desk.activate(wid)
        poll("the restored caption", lambda: "   " not in (desk.caption(wid) or ""))
        longest = max(longest, time.monotonic() - begin)
    return longest * 1000


def stuck_holder(desk, lock):
    """lock None: nobody holds a lock, the floor for the answer."""
    holder = None
    if lock:
        args = [STORE_CLIENT, "hold-lock", "-"] + (["count"] if lock == "count" else [])
        holder = subprocess.Popen(args, env=desk.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert holder.stdout.readline().strip() == "locked"
        holder.send_signal(signal.SIGSTOP)
    try:
        ms, pid = start_ms(desk, TALLYVEX, {})
        wid = window_of(desk, pid)
        caption = desk.caption(wid)
        desk.x("xdotool", "key", "--clearmodifiers", "alt+s")
        answer = longest_answer(desk, wid)
    finally:
        if holder:
            holder.send_signal(signal.SIGCONT)
            holder.stdin.write("\n")
            holder.stdin.flush()
            holder.wait()
    end(pid)
    return ms, answer, caption


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--launches", type=int, default=20)
    parser.add_argument("--copies", type=int, default=32)
    args = parser.parse_args()
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=ON"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--parallel", "6", "--target", "tallyvex", "map_wait", "bare_window",
                    "tallyvex_slow_disk", "store_client"], check=True, stdout=subprocess.DEVNULL)
    desk = Desktop()
    try:
        print("%d launches each, %d cores" % (args.launches, os.cpu_count() or 0))
        for delay in (0, 50):
            ours, bare = starts(desk, args.launches, delay)
            what = "quiet disk" if not delay else "fsync %d ms" % delay
            print("start to first frame, %-11s tallyvex     %s" % (what, figure(ours)))
            print("                             bare window  %s" % figure(bare))
            print("                             ratio        median %.2f  p90 %.2f" % (
                statistics.median(ours) / statistics.median(bare), percentile(ours, 90) / percentile(bare, 90)))
        numbered, counted, closed = many_copies(desk, args.copies, 200)
        print("%d copies at once, fsync 200 ms: all numbered %.1f s, count stored %.1f s, all closed and ended "
              "%.1f s" % (args.copies, numbered, counted, closed))
        for lock in (None, "store", "count"):
            ms, answer, caption = stuck_holder(desk, lock)
            what = "%s lock held by a stopped copy" % lock if lock else "no lock held (the floor)"
            print("%-34s start to first frame %6.1f ms, caption %-12r longest answer %.1f ms"
                  % (what + ":", ms, caption, answer))
    finally:
        desk.close()


if __name__ == "__main__":
    main()
