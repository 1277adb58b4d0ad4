#!/usr/bin/env python3
"""Tallyvex beside the bare toolkit, in one run under Xvfb and openbox.

    bench/run.py [--launches N] [--seconds S] [--peers]

Builds Release into build-release, then launches tallyvex and the bare Qt
window (bench/bare_window.cpp) alternately, N times each, on two desktops
in turn: one with the machine's fonts (as root the bench first installs
the Noto families a GNOME or KDE desktop carries) and one with a few fonts
(a fontconfig file of its own that lists only the Liberation and DejaVu
folders). It reports per launch: exec to first map, PSS and RSS two
seconds after mapping, CPU time per minute idle, counting and counting
minimized (utime+stime over S seconds each), and voluntary context
switches per minute (wakeups). Then the cost of one tick (bench_tick).
--peers also installs KTimer and KTeaTime from Debian (as root) and
measures their start and memory. Figures are medians with min and max,
and the ratio to the bare window.
"""
import argparse
import os
import platform
import shutil
import signal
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

# The fonts of a GNOME or KDE desktop.
RICH_FONTS = ["fonts-noto-core", "fonts-noto-cjk", "fonts-noto-color-emoji", "fonts-noto-extra"]
FEW_FONTS = ["/usr/share/fonts/truetype/liberation", "/usr/share/fonts/truetype/dejavu"]


def few_fonts_config():
    """A fontconfig file with only the Liberation and DejaVu folders, the
    system's rules (aliases, hinting) and a cache of its own."""
    path = os.path.join(BUILD, "few-fonts.conf")
    dirs = "".join("  <dir>%s</dir>\n" % d for d in FEW_FONTS)
    with open(path, "w") as f:
        f.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">\n<fontconfig>\n'
                '%s  <include ignore_missing="yes">/etc/fonts/conf.d</include>\n'
                '  <cachedir>%s</cachedir>\n</fontconfig>\n' % (dirs, os.path.join(BUILD, "few-fonts-cache")))
    return path


def font_faces(env):
    return len(subprocess.run(["fc-list"], env=env, capture_output=True, text=True, check=True).stdout.splitlines())


def machine():
    model = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo") if line.startswith("model name")),
                 platform.machine())
    distro = next((line.split("=", 1)[1].strip().strip('"') for line in open("/etc/os-release")
                   if line.startswith("PRETTY_NAME=")), "")
    qt = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", "libqt6core6"], capture_output=True,
                        text=True).stdout
    return "%s, %d cores, %s, kernel %s, Qt %s" % (model, os.cpu_count() or 0, distro, platform.release(), qt)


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


def ended(pid):
    """Gone, or a zombie that nobody reaps (map_wait started it, not us)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


def launch(desk, command, seconds, keys=True, env=None):
    """One launch; None when the program shows no window of its own."""
    # A group of its own, so a program that never maps can be ended with it.
    waiter = subprocess.Popen([os.path.join(BUILD, "bench/map_wait")] + command, env=env or desk.env,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, start_new_session=True)
    try:
        out = waiter.communicate(timeout=20)[0].split()
    except subprocess.TimeoutExpired:
        os.killpg(waiter.pid, signal.SIGTERM)
        waiter.communicate()
        return None
    start_ms, pid = float(out[0]), int(out[2])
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
        poll("%s to end" % command[0], lambda: ended(pid), timeout=5)
    except AssertionError:
        # KTimer keeps running in the tray when its window is closed.
        os.kill(pid, signal.SIGTERM)
        poll("%s to end" % command[0], lambda: ended(pid), timeout=20)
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


def table(results, floor_name="bare Qt window"):
    floor = summary(results[floor_name])
    sums = {name: summary(rows) for name, rows in results.items()}
    lines = ["| figure | " + " | ".join(results) + " | tallyvex / floor |", "|---|" + "---|" * (len(results) + 1)]
    for key in floor:
        cells = []
        for name in results:
            if key in sums[name]:
                med, lo, hi = sums[name][key]
                cells.append("%.1f (%.1f to %.1f)" % (med, lo, hi))
            else:
                cells.append("")
        ratio = sums["tallyvex"][key][0] / floor[key][0] if floor[key][0] else float("nan")
        lines.append("| %s | %s | %.2f |" % (key, " | ".join(cells), ratio))
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--launches", type=int, default=10)
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--peers", action="store_true")
    args = parser.parse_args()

    if os.geteuid() == 0:
        subprocess.run(["apt-get", "install", "-y", "-qq"] + RICH_FONTS + (["ktimer", "kteatime"] if args.peers else []),
                       check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--parallel", str(os.cpu_count() or 2), "--target", "tallyvex",
                    "bare_window", "bench_tick", "map_wait"], check=True, stdout=subprocess.DEVNULL)
    programs = {"tallyvex": [os.path.join(BUILD, "tallyvex")],
                "bare Qt window": [os.path.join(BUILD, "bench/bare_window")]}
    peers = {}
    if args.peers:
        peers = {name: [shutil.which(name)] for name in ("ktimer", "kteatime") if shutil.which(name)}

    fonts = {"all fonts": {}, "few fonts": {"FONTCONFIG_FILE": few_fonts_config()}}
    # KDE programs refuse to start without a session bus; they get one of
    # their own, as on a desktop. Tallyvex and the bare window run without,
    # as in the earlier figures.
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True) if peers else None
    peer_env = {"DBUS_SESSION_BUS_ADDRESS": bus.stdout.readline().strip()} if bus else {}
    windowless = set()
    results = {mode: {name: [] for name in list(programs) + list(peers)} for mode in fonts}
    desk = Desktop()
    faces = {mode: font_faces(dict(desk.env, **extra)) for mode, extra in fonts.items()}
    try:
        # Warm the font caches, so the first launch of each kind pays no
        # cache build.
        for extra in fonts.values():
            subprocess.run(["fc-cache"], env=dict(desk.env, **extra), check=True)
        for i in range(args.launches):
            # Alternate, and swap the order every other round, so drift in
            # the machine's load falls on both alike.
            order = list(programs.items()) if i % 2 == 0 else list(reversed(programs.items()))
            for mode, extra in fonts.items():
                env = dict(desk.env, **extra)
                for name, command in order + [p for p in peers.items() if p[0] not in windowless]:
                    row = launch(desk, command, args.seconds if name in programs else 0, keys=name in programs,
                                 env=env if name in programs else dict(env, **peer_env))
                    if row is None:
                        # KTeaTime lives in the system tray and maps no window of its own.
                        windowless.add(name)
                        print("%s showed no window within 20 s; left out" % name, file=sys.stderr)
                        continue
                    results[mode][name].append(row)
                    print("launch %d, %s, %s: %s" % (i + 1, mode, name, row), file=sys.stderr)
    finally:
        desk.close()
        if bus:
            bus.terminate()
            bus.wait()
    for mode in results:
        for name in windowless:
            results[mode].pop(name, None)

    print("Machine: %s" % machine())
    for mode in fonts:
        print()
        print("%s (fc-list | wc -l: %d), %d launches each:" % (mode.capitalize(), faces[mode], args.launches))
        print()
        print("\n".join(table(results[mode])))
    print()
    print("One tick (QBENCHMARK, wall time, offscreen):")
    for line in tick_cost():
        print("  " + line)


if __name__ == "__main__":
    main()
