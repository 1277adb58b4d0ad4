#!/usr/bin/env python3
"""--help, --version and a refused option start none of the work main()
starts early: no thread named "tallyvex-early" (startup/StartSpeed.h), and
for the answers that need no application object, no thread at all. Seen
with strace, which is first shown to see that thread in a normal start."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BINARY = os.path.join(os.environ.get("TALLYVEX_BINARY_DIR", "build"), "tallyvex")
EARLY_THREAD = '"tallyvex-early"'

# (arguments, exit status, answered before any application object)
EARLY_EXITS = [
    (["--help"], 0, True),
    (["--version"], 0, True),
    (["--no-such-option"], 2, False),
    (["-platform"], 2, True),
]


def lines(trace, word):
    with open(trace) as f:
        return [line for line in f if word in line]


def main():
    if shutil.which("strace") is None:
        print("SKIP: strace is not installed")
        return 77
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        trace = os.path.join(folder, "trace")
        command = ["strace", "-f", "-qq", "-s", "32", "-e", "trace=clone,clone3,prctl", "-o", trace, BINARY]

        # A normal start does start the thread, and strace shows it. Its
        # store is a folder of its own.
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=os.path.join(folder, "config"))
        app = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        deadline = time.monotonic() + 20
        while not (os.path.exists(trace) and lines(trace, EARLY_THREAD)):
            if app.poll() is not None or time.monotonic() > deadline:
                failures.append("a normal start showed no %s thread to strace" % EARLY_THREAD)
                break
            time.sleep(0.02)
        # The program is strace's child; it closes its window on SIGTERM and
        # strace ends with it.
        if app.poll() is None:
            with open("/proc/%d/task/%d/children" % (app.pid, app.pid)) as f:
                for pid in f.read().split():
                    os.kill(int(pid), signal.SIGTERM)
        app.wait(timeout=60)

        # LeakSanitizer stops the program with a thread of its own at the
        # end, and cannot do so under a tracer.
        asan = os.environ.get("ASAN_OPTIONS", "")
        quiet = dict(os.environ, ASAN_OPTIONS=(asan + ":" if asan else "") + "detect_leaks=0")
        for arguments, status, without_qt in EARLY_EXITS:
            os.remove(trace)
            result = subprocess.run(command + arguments, capture_output=True, text=True, timeout=60, env=quiet)
            if result.returncode != status:
                failures.append("%s: exit status %d, not %d" % (arguments, result.returncode, status))
            started = lines(trace, "clone") if without_qt else lines(trace, EARLY_THREAD)
            if started:
                failures.append("%s started a thread: %s" % (arguments, started[0].strip()))
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
