#!/usr/bin/env python3
"""Started with its standard streams closed (some launchers and service
managers do that), the program gives each closed stream /dev/null before it
opens anything, so that no file of the store takes a stream's number and
Qt's lines or ours land in it. Started with stderr a pipe whose reader has
gone (a journal restarted under a desktop's programs), its lines are lost
but the program lives on and closes in order. A damaged settings file makes
sure there is a line to write."""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

BINARY = os.path.join(os.environ.get("TALLYVEX_BINARY_DIR", "build"), "tallyvex")
DAMAGED = b"[Event%20Name]\n1=\"cut in half\n"


def close_streams():
    for fd in (0, 1, 2):
        os.close(fd)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def broken_stderr():
    """stderr the write end of a pipe whose read end is closed."""
    reader, writer = os.pipe()
    os.close(reader)
    os.dup2(writer, 2)
    os.close(writer)


# (what is done to the streams, whether each is then expected on /dev/null)
CASES = [
    (close_streams, True),
    (broken_stderr, False),
]


def run(streams, on_null):
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        store = os.path.join(folder, "config", "Tallyvex")
        os.makedirs(store)
        settings = os.path.join(store, "Tallyvex.conf")
        with open(settings, "wb") as f:
            f.write(DAMAGED)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=os.path.join(folder, "config"))
        app = subprocess.Popen([BINARY], env=env, preexec_fn=streams)
        # Running once the count it took is stored.
        deadline = time.monotonic() + 30
        while not (os.path.exists(settings) and b"[Instances]\n1=1\n" in read(settings)):
            if app.poll() is not None or time.monotonic() > deadline:
                failures.append("the copy never stored its count (status %s)" % app.poll())
                break
            time.sleep(0.02)
        # Whichever file was opened first would have taken a closed stream's
        # number, and which one that is depends on the threads' timing.
        for fd in (0, 1, 2) if on_null else ():
            try:
                target = os.readlink("/proc/%d/fd/%d" % (app.pid, fd))
            except OSError:
                target = "closed"
            if target != "/dev/null":
                failures.append("standard stream %d leads to %s, not /dev/null" % (fd, target))
        if app.poll() is None:
            app.send_signal(signal.SIGTERM)
        status = app.wait(timeout=60)
        if status == -signal.SIGPIPE:
            failures.append("ended by SIGPIPE")
        elif status != 0:
            failures.append("exit status %d, not 0" % status)

        # Every file of the store holds only what the store puts there.
        expected = {
            "Tallyvex.conf": re.compile(rb"\A\[Instances\]\n1=0\n\Z"),
            "store.flock": re.compile(rb"\A(|[0-9a-f-]{36} [0-9]{20}\n)\Z"),
            "count.flock": re.compile(rb"\A\Z"),
        }
        for name in sorted(os.listdir(store)):
            path = os.path.join(store, name)
            if os.path.isdir(path):
                if os.listdir(path):
                    failures.append("%s/ still holds %s" % (name, os.listdir(path)))
            elif name.startswith("Tallyvex.conf.damaged-"):
                if read(path) != DAMAGED:
                    failures.append("%s is not the damaged file as it was: %r" % (name, read(path)))
            elif name not in expected or not expected.pop(name).match(read(path)):
                failures.append("%s holds %r" % (name, read(path)[:200]))
        for name in expected:
            failures.append("%s is missing" % name)
    return failures


def main():
    failures = []
    for streams, on_null in CASES:
        failures += ["%s: %s" % (streams.__name__, failure) for failure in run(streams, on_null)]
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
