#!/usr/bin/env python3
"""Under a limit on processes that leaves no room for a thread (ulimit -u),
the timer still runs: its settings are not saved, one line says so, and
the copy ends when told to, with status 1. Needs root, to run the copy as
a user of its own whose only process it is."""
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time

BINARY = os.path.abspath(os.path.join(os.environ.get("TALLYVEX_BINARY_DIR", "build"), "tallyvex"))
USER = 54329  # no other process runs as it, so the limit leaves the copy alone
LINE = ("tallyvex.settings: cannot start a thread for the settings (Resource temporarily unavailable); "
        "the timer works but settings are not saved")


def as_user_with_one_process():
    os.setgroups([])
    os.setgid(USER)
    os.setuid(USER)
    resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))


def catches_sigterm(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            caught = next(line for line in f if line.startswith("SigCgt:")).split()[1]
    except (OSError, StopIteration):
        return False
    return bool(int(caught, 16) & (1 << (signal.SIGTERM - 1)))


def main():
    if os.geteuid() != 0:
        print("SKIP: needs root to run the copy as a user of its own")
        return 77
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o755)
        home = os.path.join(folder, "home")
        os.makedirs(home)
        os.chown(home, USER, USER)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"))
        env.pop("XDG_RUNTIME_DIR", None)
        app = subprocess.Popen([BINARY], env=env, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               text=True, preexec_fn=as_user_with_one_process)
        # The line comes at the start, as the store is first asked for.
        lines = []
        deadline = time.monotonic() + 30
        while app.poll() is None and time.monotonic() < deadline:
            line = app.stderr.readline()
            if line.startswith("tallyvex"):
                lines.append(line.rstrip("\n"))
                break
        # Told to end once it routes SIGTERM, as the kernel's record shows.
        while app.poll() is None and time.monotonic() < deadline and not catches_sigterm(app.pid):
            time.sleep(0.02)
        if app.poll() is None:
            app.send_signal(signal.SIGTERM)
        try:
            rest = app.communicate(timeout=60)[1]
        except subprocess.TimeoutExpired:
            app.kill()
            rest = app.communicate()[1]
            failures.append("the copy did not end when told to")
        lines += [line for line in rest.splitlines() if line.startswith("tallyvex")]
        if app.returncode != 1:
            failures.append("exit status %s, not 1" % app.returncode)
        if lines != [LINE]:
            failures.append("said %r, not the one line" % lines)
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
