#!/usr/bin/env python3
"""--help, --version and a refused option answer before anything starts:
no thread (the work main() starts early begins only once the window is to
open). Seen with strace, which is first shown to see the threads of a
normal start."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BINARY = os.path.join(os.environ.get("TALLYVEX_BINARY_DIR", "build"), "tallyvex")

# (arguments, exit status)
EARLY_EXITS = [
    (["--help"], 0),
    (["--version"], 0),
    (["--no-such-option"], 2),
    (["-platform"], 2),
]


def clones(trace):
    with open(trace) as f:
        return [line for line in f if "clone" in line]


def main():
    if shutil.which("strace") is None:
        print("SKIP: strace is not installed")
        return 77
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        trace = os.path.join(folder, "trace")
        command = ["strace", "-f", "-qq", "-e", "trace=clone,clone3", "-o", trace, BINARY]

        # A normal start does start threads, and strace shows them. Its
        # store is a folder of its own.
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=os.path.join(folder, "config"))
        app = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        deadline = time.monotonic() + 20
        while not (os.path.exists(trace) and clones(trace)):
            if app.poll() is not None or time.monotonic() > deadline:
                failures.append("a normal start showed no thread to strace")
                break
            time.sleep(0.02)
        else:
            # strace names the program's own pid first on each line; the
            # program closes its window on SIGTERM and strace ends with it.
            os.kill(int(clones(trace)[0].split()[0]), signal.SIGTERM)
        app.wait(timeout=60)

        # LeakSanitizer stops the program with a thread of its own at the
        # end, and cannot do so under a tracer.
        asan = os.environ.get("ASAN_OPTIONS", "")
        quiet = dict(os.environ, ASAN_OPTIONS=(asan + ":" if asan else "") + "detect_leaks=0")
        for arguments, status in EARLY_EXITS:
            os.remove(trace)
            result = subprocess.run(command + arguments, capture_output=True, text=True, timeout=60, env=quiet)
            if result.returncode != status:
                failures.append("%s: exit status %d, not %d" % (arguments, result.returncode, status))
            started = clones(trace)
            if started:
                failures.append("%s started %d threads or processes: %s" % (arguments, len(started), started[0]))
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
