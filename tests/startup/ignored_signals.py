#!/usr/bin/env python3
"""A signal ignored by whoever started the program (nohup ignores SIGHUP, a
script's background job SIGINT) stays ignored: closing the terminal does
not close a timer started with nohup. The ones not ignored still close it in
order. Read from the kernel's record of the program's signal dispositions."""
import os
import signal
import subprocess
import sys
import tempfile
import time

BINARY = os.path.join(os.environ.get("TALLYVEX_BINARY_DIR", "build"), "tallyvex")

# (ignored at the start, routed by the program)
CASES = [
    ((), (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)),
    ((signal.SIGHUP,), (signal.SIGTERM, signal.SIGINT)),
    ((signal.SIGINT, signal.SIGHUP), (signal.SIGTERM,)),
]


def mask(field, pid):
    """SigIgn or SigCgt of pid, as a set of signal numbers."""
    with open("/proc/%d/status" % pid) as f:
        bits = int(next(line for line in f if line.startswith(field + ":")).split()[1], 16)
    return {number for number in range(1, 65) if bits & (1 << (number - 1))}


def run(ignored, routed):
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        settings = os.path.join(folder, "Tallyvex", "Tallyvex.conf")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=folder)

        def start():
            for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                signal.signal(number, signal.SIG_IGN if number in ignored else signal.SIG_DFL)
        app = subprocess.Popen([BINARY], env=env, preexec_fn=start, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        # Running once it has stored its count and routes what it should; the
        # route is made in one go, and nothing changes it after.
        three = {signal.SIGTERM, signal.SIGINT, signal.SIGHUP}

        def running():
            return (os.path.exists(settings) and b"[Instances]\n1=1\n" in open(settings, "rb").read() and
                    set(routed) <= mask("SigCgt", app.pid))
        deadline = time.monotonic() + 30
        while not running():
            if app.poll() is not None or time.monotonic() > deadline:
                failures.append("the copy never ran routing %s (status %s)" % (sorted(routed), app.poll()))
                break
            time.sleep(0.02)
        if app.poll() is None:
            still_ignored = mask("SigIgn", app.pid) & three
            caught = mask("SigCgt", app.pid) & three
            if still_ignored != set(ignored):
                failures.append("ignored: %s" % sorted(still_ignored))
            if caught != set(routed):
                failures.append("routed: %s" % sorted(caught))
            app.send_signal(routed[-1])
        status = app.wait(timeout=60)
        if status != 0:
            failures.append("%s ended it with status %d" % (signal.Signals(routed[-1]).name, status))
        if b"[Instances]\n1=0\n" not in open(settings, "rb").read():
            failures.append("the count was not lowered")
    return failures


def main():
    failures = []
    for ignored, routed in CASES:
        names = ",".join(signal.Signals(number).name for number in ignored) or "nothing"
        failures += ["%s ignored: %s" % (names, failure) for failure in run(ignored, routed)]
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
