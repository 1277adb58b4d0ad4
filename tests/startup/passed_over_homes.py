#!/usr/bin/env python3
"""Run as root with another user's home in its environment (sudo keeps
HOME, sudo -E keeps XDG_CONFIG_HOME too), a copy would make folders and
files there that the user's own copies could never open again: such a
config home is passed over for the next one, with one line. The cases need
root and setpriv.

Arguments: the tallyvex binary's folder is TALLYVEX_BINARY_DIR; argv[1] is
store_client, which tells where the store is without touching it."""
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BINARY = os.path.join(os.environ.get("TALLYVEX_BINARY_DIR", "build"), "tallyvex")
USER = 65534  # nobody
LINE = "tallyvex.settings: %s %s: using %s instead\n"
ROOT = "belongs to another user and this copy runs as root"


def where(store_client, env, xdg, home, folder, passed, why):
    """Fails unless the store is folder, and the one line names passed."""
    env = dict(env, HOME=home, **({"XDG_CONFIG_HOME": xdg} if xdg else {}))
    run = subprocess.run([store_client, "where"], env=env, capture_output=True, timeout=20)
    said = LINE % (passed, why, os.path.dirname(folder)) if passed else ""
    if (run.stdout, run.stderr) != (os.fsencode(folder) + b"\n", said.encode()):
        return ["XDG_CONFIG_HOME=%r HOME=%r: the store is %r, said %r" % (xdg, home, run.stdout, run.stderr)]
    return []


def run_until_counted(env, settings):
    """Starts the program and closes it once it has stored its count."""
    failures = []
    app = subprocess.Popen([BINARY], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 30
    while not (os.path.exists(settings) and b"[Instances]\n1=1\n" in open(settings, "rb").read()):
        if app.poll() is not None or time.monotonic() > deadline:
            failures.append("the copy never stored its count (status %s)" % app.poll())
            break
        time.sleep(0.02)
    if app.poll() is None:
        app.send_signal(signal.SIGTERM)
    if app.wait(timeout=60) != 0:
        failures.append("the copy ended with status %d" % app.returncode)
    return failures


def main():
    store_client = sys.argv[1]
    base = {k: v for k, v in os.environ.items() if k != "XDG_CONFIG_HOME"}
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        print("SKIP: the cases need root and setpriv")
        return 77
    with tempfile.TemporaryDirectory() as root:
        failures = root_in_a_user_home(store_client, base, root)
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


def root_in_a_user_home(store_client, base, root):
    failures = []
    os.chmod(root, 0o755)  # the user reaches its home
    user = os.path.join(root, "user")
    mine = os.path.join(root, "mine")
    os.makedirs(os.path.join(user, ".config"))
    os.makedirs(mine)
    for folder in (user, os.path.join(user, ".config")):
        os.chown(folder, USER, USER)
    roots_own = pwd.getpwuid(0).pw_dir + "/.config"

    # (XDG_CONFIG_HOME or None, HOME, the store folder, the config home passed over or None)
    rows = [
        (user + "/.config", mine, mine + "/.config/Tallyvex", user + "/.config"),
        (user + "/not-yet/config", mine, mine + "/.config/Tallyvex", user + "/not-yet/config"),
        (None, user, roots_own + "/Tallyvex", user + "/.config"),
        (mine + "/config", user, mine + "/config/Tallyvex", None),
        (None, mine, mine + "/.config/Tallyvex", None),
    ]
    for xdg, home, folder, passed in rows:
        failures += where(store_client, base, xdg, home, folder, passed, ROOT)

    # The program itself, as root with both in the user's home: it runs,
    # and nothing in that home is root's afterwards.
    failures += run_until_counted(dict(base, HOME=mine, XDG_CONFIG_HOME=user + "/.config"),
                                  mine + "/.config/Tallyvex/Tallyvex.conf")
    for folder, dirs, files in os.walk(user):
        for name in dirs + files:
            path = os.path.join(folder, name)
            if os.lstat(path).st_uid == 0:
                failures.append("%s is root's" % path)

    # So the user's own copy saves there.
    user_env = dict(base, HOME=user, XDG_CONFIG_HOME=user + "/.config")
    save = subprocess.run(["setpriv", "--reuid=%d" % USER, "--regid=%d" % USER, "--clear-groups", store_client,
                           "save-name", b"mine".hex()], env=user_env, capture_output=True, text=True, timeout=30)
    if (save.stdout, save.stderr) != ("ok\n", ""):
        failures.append("the user's own save: %r %r" % (save.stdout, save.stderr))
    return failures


if __name__ == "__main__":
    sys.exit(main())
