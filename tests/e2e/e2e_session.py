"""Copies under an XSMP session manager: what a logout keeps and a login
brings back, a checkpoint, a logout without saving, a damaged state file.

Xfce's session manager, with saving on logout and a session of xfwm4
alone, logs out and in again. The other rows use tests/support/mini_sm
(libSM), driven line by line, whose login restarts each copy from the
restart command it registered, as a session manager does. The figures
(request to "save done", restart to window) are printed."""
import json
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from desktop import BINARY_DIR, Desktop, finish, poll, run_tests  # noqa: E402
from e2e_dead_store import Mount, exiting, fuse_missing  # noqa: E402

MINI_SM = os.environ.get("TALLYVEX_MINI_SM", os.path.join(BINARY_DIR, "tests/support/mini_sm"))

# Saving on logout, no prompt, and a failsafe session of xfwm4 alone.
XFCE_SESSION = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-session" version="1.0">
  <property name="general" type="empty">
    <property name="SaveOnExit" type="bool" value="true"/>
    <property name="SessionName" type="string" value="Default"/>
    <property name="AutoSave" type="bool" value="false"/>
    <property name="PromptOnLogout" type="bool" value="false"/>
  </property>
  <property name="startup" type="empty">
    <property name="ssh-agent" type="empty"><property name="enabled" type="bool" value="false"/></property>
    <property name="gpg-agent" type="empty"><property name="enabled" type="bool" value="false"/></property>
  </property>
  <property name="sessions" type="empty">
    <property name="Failsafe" type="empty">
      <property name="IsFailsafe" type="bool" value="true"/>
      <property name="Count" type="int" value="1"/>
      <property name="Client0_Command" type="array">
        <value type="string" value="xfwm4"/><value type="string" value="--compositor=off"/>
      </property>
      <property name="Client0_Priority" type="int" value="15"/>
      <property name="Client0_PerScreen" type="bool" value="false"/>
    </property>
  </property>
</channel>
"""


class Manager:
    """One session: a mini_sm process and what it reported."""

    def __init__(self, env):
        self.proc = subprocess.Popen([MINI_SM], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1,
                                     env=env)
        first = self.proc.stdout.readline().split()
        if first[:1] != ["listening"]:
            raise AssertionError("mini_sm did not start: %r" % first)
        self.address = first[1]

    def send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()

    def until(self, prefix):
        """The lines up to and including the first that starts with prefix."""
        lines = []
        for line in iter(self.proc.stdout.readline, ""):
            lines.append(line.split(" ", 1))
            if line.startswith(prefix):
                return lines
        raise AssertionError("mini_sm ended before %r" % prefix)

    def save(self, kind):
        """{client id: (ms to save done, success, restart, discard, hint)}."""
        self.send("save-" + kind)
        saved = {}
        for word, *rest in self.until("save-done"):
            if word == "saved":
                m = re.fullmatch(r"(\S+) (\S+) (\d) (\[.*?\]) (\[.*?\]) (-?\d+)\n", rest[0])
                saved[m.group(1)] = (float(m.group(2)), m.group(3) == "1", json.loads(m.group(4)),
                                     json.loads(m.group(5)), int(m.group(6)))
        return saved

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=5)
        self.proc.stdout.close()


def parse_state(path):
    with open(path, encoding="ascii") as f:
        lines = f.read().splitlines()
    return dict(line.split("=", 1) for line in lines[1:])


def set_up_three(d, launch):
    """Alpha counting, Beta paused with a time, Gamma idle and minimized,
    each at a place of its own; returns (apps, windows, frames) by name."""
    apps, wids = {}, {}
    for number, name in enumerate(("Alpha", "Beta", "Gamma"), 1):
        apps[name] = launch()
        wids[name] = d.window_of(apps[name], "Tallyvex %d" % number, timeout=20)
        d.activate(wids[name])
        # A new copy shows the name typed last: it is replaced.
        d.x("xdotool", "mousemove", "--window", str(wids[name]), "150", "35", "click", "1", "key", "ctrl+a")
        d.x("xdotool", "type", "--delay", "5", name)
        d.x("xdotool", "key", "Tab")
    d.keys(wids["Alpha"], "alt+s")
    d.keys(wids["Beta"], "alt+s")
    d.minimize(wids["Beta"])
    d.wait_caption(wids["Beta"], r"Tallyvex 2   00:00:0[1-9]")
    d.activate(wids["Beta"])
    d.x("xdotool", "key", "--clearmodifiers", "alt+p")
    for name, (x, y) in zip(("Alpha", "Beta", "Gamma"), ((30, 40), (500, 60), (200, 420))):
        d.x("xdotool", "windowmove", str(wids[name]), str(x), str(y))
        poll("%s to move" % name, lambda w=wids[name], x=x, y=y: d.geometry(w)[:2] == (x, y))
    frames = {name: d.frame(wid) for name, wid in wids.items()}
    d.minimize(wids["Gamma"])
    # The server's state is the window manager's; the caption says the copy
    # has seen it too, before any save asks.
    d.wait_caption(wids["Gamma"], r"Tallyvex 3   00:00:00")
    return apps, wids, frames


def hms(ms):
    s = ms // 1000 % 86400
    return "%02d:%02d:%02d" % (s // 3600, s // 60 % 60, s % 60)


@unittest.skipUnless(os.access(MINI_SM, os.X_OK), "no session manager for the test (libSM's headers missing)")
class Session(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop()
        self.state_home = os.path.join(self.desk.home, "state")
        self.managers = []

    def tearDown(self):
        for manager in self.managers:
            if manager.proc.poll() is None:
                manager.proc.kill()
            manager.close()
        self.desk.close()

    def manager(self):
        manager = Manager(self.desk.env)
        self.managers.append(manager)
        return manager

    def env(self, manager):
        return {"SESSION_MANAGER": manager.address, "XDG_STATE_HOME": self.state_home}

    def launch(self, manager, command=None, env=None):
        env = dict(self.desk.env, **self.env(manager), **(env or {}))
        app = subprocess.Popen(command or [os.path.join(BINARY_DIR, "tallyvex")], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
        self.desk.apps.append(app)
        return app

    def state_files(self):
        folder = os.path.join(self.state_home, "tallyvex")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def checkpoint(self, manager, clients):
        """A save without logout: the states each copy wrote, by client."""
        saved = manager.save("checkpoint")
        self.assertEqual(sorted(saved), sorted(clients))
        states = {}
        for client, (_, success, restart, discard, _) in saved.items():
            self.assertTrue(success)
            states[client] = parse_state(discard[-1])
        return states, saved

    def test_logout_keeps_every_timer_and_login_brings_it_back(self):
        d = self.desk
        sm = self.manager()
        apps, wids, frames = set_up_three(d, lambda: self.launch(sm))

        saved = sm.save("logout")
        logged_out = time.time()
        self.assertEqual(len(saved), 3)
        for client, (ms, success, restart, discard, hint) in saved.items():
            print("save done %.1f ms after the request (%s)" % (ms, client))
            self.assertTrue(success)
            self.assertEqual(hint, 0, "restart if running")
            self.assertEqual(restart[1], "-session")
            self.assertEqual(discard[:3], ["rm", "-f", "--"])
        self.assertEqual(len(self.state_files()), 3)
        sm.send("die")
        for name, app in apps.items():
            code, err = finish(app)
            self.assertEqual((code, err), (0, ""), name)
        self.assertEqual(d.stored("Instances"), "0")
        before = {parse_state(discard[-1])["name"]: parse_state(discard[-1]) for _, _, _, discard, _ in saved.values()}
        self.assertEqual(sorted(before), ["Alpha", "Beta", "Gamma"])
        self.assertEqual([before[n]["minimized"] for n in ("Alpha", "Beta", "Gamma")], ["no", "no", "yes"])
        sm.close()

        # The next login, on the same home.
        login = self.manager()
        gap_ms = (time.time() - logged_out) * 1000
        restarted = {}
        for client, (_, _, restart, discard, _) in saved.items():
            name = parse_state(discard[-1])["name"]
            started = time.monotonic()
            app = self.launch(login, restart)
            # Gamma comes back as an icon: its window is listed all the same.
            wid = d.window_of(app)
            print("%s restored %.0f ms after its restart" % (name, (time.monotonic() - started) * 1000))
            restarted[name] = (app, wid)
        poll("the restarted copies to register", lambda: (login.send("count"), login.until("count"))[1][-1][1]
             == "3\n")
        # Minimized once it is up and active, which may come after it registers.
        poll("Gamma back as an icon", lambda: d.state(restarted["Gamma"][1]) == "Iconic")
        for name in ("Alpha", "Beta"):
            wid = restarted[name][1]
            got = poll("the frame of " + name, lambda w=wid: d.state(w) == "Normal" and d.frame(w))
            for a, b in zip(got, frames[name]):
                self.assertLessEqual(abs(a - b), 1, "%s at %s, was at %s" % (name, got, frames[name]))

        # What the restarted copies hold, as a checkpoint writes it; they go on.
        states, _ = self.checkpoint(login, [c for c in saved])
        after = {s["name"]: s for s in states.values()}
        self.assertEqual(sorted(after), ["Alpha", "Beta", "Gamma"])
        self.assertEqual([after[n]["run"] for n in ("Alpha", "Beta", "Gamma")], ["counting", "paused", "idle"])
        self.assertGreaterEqual(int(after["Alpha"]["elapsed-ms"]), int(before["Alpha"]["elapsed-ms"]) + gap_ms - 1)
        self.assertEqual(after["Beta"]["elapsed-ms"], before["Beta"]["elapsed-ms"])
        self.assertEqual(after["Gamma"]["minimized"], "yes")
        for name, (app, wid) in restarted.items():
            self.assertIsNone(app.poll(), name + " ended at the checkpoint")
        d.minimize(restarted["Beta"][1])
        d.wait_caption(restarted["Beta"][1], r"Tallyvex \d   " + hms(int(before["Beta"]["elapsed-ms"])))

        # The old entries dropped: their discard commands leave no file.
        for _, _, _, discard, _ in saved.values():
            subprocess.run(discard, check=True)
            self.assertFalse(os.path.exists(discard[-1]))
        self.assertEqual(len(self.state_files()), 3)

    def test_logout_without_saving_restores_nothing(self):
        d = self.desk
        sm = self.manager()
        app = self.launch(sm)
        wid = d.window_of(app, "Tallyvex 1")
        client = sm.until("registered")[-1][1].strip()
        d.keys(wid, "alt+s")
        d.x("xdotool", "windowmove", str(wid), "10", "10")
        sm.send("die")
        self.assertEqual(finish(app), (0, ""))
        self.assertEqual(self.state_files(), [])

        # Restarted as Qt's restart command would have it.
        again = self.launch(sm, [os.path.join(BINARY_DIR, "tallyvex"), "-session", client + "_1798761600_1"])
        wid = d.window_of(again, "Tallyvex 1")
        x, y, w, h = poll("the frame to be centred",
                          lambda: (f := d.frame(wid)) and abs(f[0] - (d.width - f[2]) // 2) <= 1
                          and abs(f[1] - (d.height - f[3]) // 2) <= 1 and f)
        states, _ = self.checkpoint(sm, [client])
        self.assertEqual(states[client]["run"], "idle")

    def test_a_save_that_cannot_be_written_says_so_and_the_copy_goes_on(self):
        d = self.desk
        sm = self.manager()

        def a_file(folder):
            open(folder, "w").close()

        def open_to_others(folder):
            os.mkdir(folder)
            os.chmod(folder, 0o777)
        def a_link(folder):
            os.mkdir(folder + ".real", 0o700)
            os.symlink(os.path.basename(folder) + ".real", folder)
        for label, make, why in (("a file where the folder would be", a_file, "Not a directory"),
                                 ("a link to a folder", a_link, "the folder is a link, and no link is followed"),
                                 ("a folder others may write to", open_to_others,
                                  "the folder is another user's, or others may write to it")):
            with self.subTest(label):
                self.state_home = os.path.join(d.home, label.replace(" ", "-"))
                os.makedirs(self.state_home, mode=0o700)
                make(os.path.join(self.state_home, "tallyvex"))
                app = self.launch(sm)
                wid = d.window_of(app)
                client = sm.until("registered")[-1][1].strip()
                for _ in range(2):
                    (_, success, _, _, _), = sm.save("checkpoint").values()
                    self.assertTrue(success)
                self.assertIsNone(app.poll())
                code, err = d.close_window(wid, app)
                self.assertEqual(code, 0)
                # One line for each save that failed, naming the file and why.
                self.assertRegex(err, r"^(tallyvex: the session state \S+/tallyvex/%s_\S+\.state was not saved: "
                                      r"%s\n){2}$" % (re.escape(client), re.escape(why)))
                sm.until("closed")

    def test_the_discard_command_leaves_nothing(self):
        """Beside the state, what a write cut short by the copy's end (a kill,
        a mount that stopped answering) leaves; in any folder, Qt passing
        each argument on cut to its length in UTF-16 units."""
        d = self.desk
        sm = self.manager()
        for label, folder in (("plain", "state"), ("beyond ASCII", "Zo\u00eb \U0001F35E")):
            with self.subTest(label):
                self.state_home = os.path.join(d.home, folder)
                app = self.launch(sm)
                wid = d.window_of(app)
                sm.until("registered")
                (_, success, _, discard, _), = sm.save("checkpoint").values()
                self.assertTrue(success)
                state, = self.state_files()
                path = os.path.join(self.state_home, "tallyvex", state)
                self.assertEqual(parse_state(path)["run"], "idle")
                open("%s.new-%d" % (path, app.pid), "w").close()
                subprocess.run(discard, check=True)
                self.assertEqual(self.state_files(), [])
                self.assertEqual(d.close_window(wid, app), (0, ""))
                sm.until("closed")

    def test_a_state_folder_that_stops_answering_does_not_keep_the_copy(self):
        missing = fuse_missing()
        if missing:
            self.skipTest(missing)
        d = self.desk
        sm = self.manager()
        # A FUSE passthrough whose daemon is stopped: every call on it waits,
        # as on a dead NFS server.
        mount = Mount(self.state_home, os.path.join(d.home, "backing"))
        try:
            # LeakSanitizer's look at the end would wait for the mount.
            asan = os.environ.get("ASAN_OPTIONS", "")
            app = self.launch(sm, env={"TALLYVEX_DEAD_STORE_MS": "1500",
                                       "ASAN_OPTIONS": (asan + ":" if asan else "") + "detect_leaks=0"})
            d.window_of(app, "Tallyvex 1")
            sm.until("registered")
            mount.stop()
            (_, success, _, discard, _), = sm.save("logout").values()
            self.assertTrue(success)
            sm.send("die")
            # What is left of it is the kernel's, finishing the call on the mount.
            poll("the copy to end", lambda: app.poll() is not None or exiting(app.pid), timeout=30)
        finally:
            mount.remove()
        code, err = finish(app)
        self.assertEqual(code, 0)
        self.assertRegex(err, r"^tallyvex: the session state %s was not saved: its folder has not answered for \d+ s\n$"
                         % re.escape(discard[-1]))

    def test_a_timer_with_a_huge_stored_name_comes_back(self):
        # As long a name as a settings file holds, beyond ASCII: its state
        # file is three times as large.
        d = self.desk
        sm = self.manager()
        name = "\u00e9" * 3_000_000
        folder = os.path.join(d.env["XDG_CONFIG_HOME"], "Tallyvex")
        os.makedirs(folder, mode=0o700)
        with open(os.path.join(folder, "Tallyvex.conf"), "w", encoding="utf-8") as f:
            f.write("[Event Name]\n1=%s\n" % name)
        app = self.launch(sm)
        wid = d.window_of(app, "Tallyvex 1")
        client = sm.until("registered")[-1][1].strip()
        d.keys(wid, "alt+s")
        (_, success, restart, _, _), = sm.save("logout").values()
        self.assertTrue(success)
        sm.send("die")
        self.assertEqual(finish(app, timeout=30), (0, ""))
        again = self.launch(sm, restart)
        wid = d.window_of(again, "Tallyvex 1")
        states, _ = self.checkpoint(sm, [client])
        self.assertEqual(states[client]["run"], "counting")
        self.assertEqual(states[client]["name"], "%C3%A9" * len(name))
        self.assertEqual(d.close_window(wid, again), (0, ""))

    def test_a_session_manager_that_goes_away_leaves_the_timer_running(self):
        # One that crashed, was restarted, or ended first at a logout.
        d = self.desk
        for when in ("while it runs", "after a logout's save"):
            with self.subTest(when):
                sm = self.manager()
                app = self.launch(sm)
                wid = d.window_of(app)
                sm.until("registered")
                if when == "after a logout's save":
                    sm.save("logout")
                sm.proc.kill()
                sm.proc.wait()
                # It takes the keys, and counts.
                d.keys(wid, "alt+s")
                d.minimize(wid)
                d.wait_caption(wid, r"Tallyvex 1   00:00:0[1-9]")
                self.assertEqual(d.close_window(wid, app), (0, "tallyvex: the session manager has gone; this copy "
                                                               "goes on, but a logout will not keep it\n"))
                self.assertEqual(d.stored("Instances"), "0")

    def test_bad_state_file_starts_a_fresh_copy(self):
        d = self.desk
        sm = self.manager()
        for damage, line in (("cut", r"the session state \S+ is damaged; this copy starts afresh"),
                             ("a link", r"the session state \S+ is not used \(not a plain file of this user's\); this copy starts afresh"),
                             ("oversized", r"the session state \S+ is not used \(over 48 MiB\); this copy starts afresh")):
            with self.subTest(damage):
                app = self.launch(sm)
                wid = d.window_of(app, "Tallyvex 1")
                d.keys(wid, "alt+s")
                d.x("xdotool", "windowmove", str(wid), "10", "10")
                poll("the move", lambda: d.geometry(wid)[:2] == (10, 10))
                client = sm.until("registered")[-1][1].strip()
                (_, success, restart, discard, _), = sm.save("logout").values()
                sm.send("die")
                self.assertEqual(finish(app), (0, ""))
                path = discard[-1]
                if damage == "cut":
                    with open(path, "rb+") as f:
                        f.truncate(os.path.getsize(path) - 4)
                elif damage == "oversized":
                    with open(path, "rb+") as f:
                        f.truncate(48 * 1024 * 1024 + 64 * 1024 + 1)
                else:
                    os.rename(path, path + ".real")
                    os.symlink(path + ".real", path)
                again = self.launch(sm, restart)
                wid = d.window_of(again, "Tallyvex 1")
                poll("the frame to be centred",
                     lambda: (f := d.frame(wid)) and abs(f[0] - (d.width - f[2]) // 2) <= 1 and f)
                states, _ = self.checkpoint(sm, [client])
                self.assertEqual(states[client]["run"], "idle")
                code, err = d.close_window(wid, again)
                self.assertEqual(code, 0)
                self.assertRegex(err, r"^tallyvex: " + line + "\n$")
                sm.until("closed")


@unittest.skipUnless(shutil.which("xfce4-session") and shutil.which("xfwm4") and shutil.which("dbus-run-session"),
                     "xfce4-session, xfwm4 or dbus-run-session is not installed")
class XfceSession(unittest.TestCase):
    """The same logout and login under Xfce's own session manager."""

    def setUp(self):
        # The window manager comes with the session.
        self.desk = Desktop(wm="none")
        self.desk.ewmh = True
        h = self.desk.home
        self.env = dict(self.desk.env, XDG_CACHE_HOME=h + "/cache", XDG_STATE_HOME=h + "/state")
        channels = h + "/config/xfce4/xfconf/xfce-perchannel-xml"
        os.makedirs(channels)
        with open(channels + "/xfce4-session.xml", "w") as f:
            f.write(XFCE_SESSION)
        # The system's autostart entries stay out of the session.
        os.makedirs(h + "/config/autostart")
        for entry in os.listdir("/etc/xdg/autostart") if os.path.isdir("/etc/xdg/autostart") else []:
            with open(os.path.join(h, "config/autostart", entry), "w") as f:
                f.write("[Desktop Entry]\nHidden=true\n")
        self.sessions = []

    def tearDown(self):
        for session in self.sessions:
            if session.poll() is None:
                os.killpg(session.pid, 15)
                session.wait()
        self.desk.close()

    def login(self):
        """Starts the session; the environment its clients get."""
        log = open(os.path.join(self.desk.home, "session.log"), "a")
        self.sessions.append(subprocess.Popen(["dbus-run-session", "--", "xfce4-session"], env=self.env, stdout=log,
                                              stderr=log, start_new_session=True))
        log.close()

        def window_manager_env():
            if self.sessions[-1].poll() is not None:
                return "ended"
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    with open("/proc/%s/comm" % pid) as f:
                        if f.read().strip() != "xfwm4":
                            continue
                    with open("/proc/%s/environ" % pid) as f:
                        env = dict(kv.split("=", 1) for kv in f.read().split("\0") if "=" in kv)
                except OSError:
                    continue
                if env.get("DISPLAY") == self.desk.display and "SESSION_MANAGER" in env:
                    return env
            return None
        env = poll("xfwm4 under xfce4-session", window_manager_env, timeout=30)
        if env == "ended":
            with open(os.path.join(self.desk.home, "session.log")) as f:
                self.skipTest("xfce4-session cannot start here: " + f.read()[-300:])
        return dict(self.env, SESSION_MANAGER=env["SESSION_MANAGER"],
                    DBUS_SESSION_BUS_ADDRESS=env["DBUS_SESSION_BUS_ADDRESS"])

    def state_files(self):
        folder = os.path.join(self.env["XDG_STATE_HOME"], "tallyvex")
        return {f: os.path.join(folder, f) for f in os.listdir(folder)} if os.path.isdir(folder) else {}

    def test_logout_keeps_every_timer_and_login_brings_it_back(self):
        d = self.desk
        env = self.login()

        def launch():
            app = subprocess.Popen([os.path.join(BINARY_DIR, "tallyvex")], env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
            d.apps.append(app)
            return app
        apps, wids, frames = set_up_three(d, launch)

        asked = time.monotonic()
        subprocess.run(["xfce4-session-logout", "--logout"], env=env, check=True, timeout=30)
        for name, app in apps.items():
            self.assertEqual(finish(app, timeout=30), (0, ""), name)
        print("every copy ended %.0f ms after the logout was asked" % ((time.monotonic() - asked) * 1000))
        self.sessions[-1].wait(timeout=30)
        logged_out = time.time()
        self.assertEqual(d.stored("Instances"), "0")
        before = {parse_state(path)["name"]: parse_state(path) for path in self.state_files().values()}
        self.assertEqual(sorted(before), ["Alpha", "Beta", "Gamma"])
        saved_session = ""
        for root, _, files in os.walk(self.env["XDG_CACHE_HOME"] + "/sessions"):
            for f in files:
                if f.startswith("xfce4-session-"):
                    with open(os.path.join(root, f)) as session_file:
                        saved_session += session_file.read()
        self.assertEqual(len(re.findall(r"_RestartCommand=\S*tallyvex,-session,", saved_session)), 3)

        gap_ms = (time.time() - logged_out) * 1000
        started = time.monotonic()
        env = self.login()

        def restored():
            found = {}
            for wid, pid, title in d.windows():
                if title.startswith("Tallyvex"):
                    found[pid] = wid
            return len(found) == 3 and found
        windows = poll("three restored copies", restored, timeout=30)
        print("three copies restored %.0f ms after the login began" % ((time.monotonic() - started) * 1000))

        # What they hold, as a checkpoint writes it; they go on.
        old = set(self.state_files())
        subprocess.run(["dbus-send", "--session", "--dest=org.xfce.SessionManager", "--type=method_call",
                        "--print-reply", "/org/xfce/SessionManager", "org.xfce.Session.Manager.Checkpoint",
                        "string:"], env=env, check=True, capture_output=True, timeout=30)
        written = poll("the checkpoint's three states",
                       lambda: len(set(self.state_files()) - old) == 3 and set(self.state_files()) - old)
        after = {}
        for f in written:
            state = parse_state(self.state_files()[f])
            after[state["name"]] = state
        self.assertEqual(sorted(after), ["Alpha", "Beta", "Gamma"])
        self.assertEqual([after[n]["run"] for n in ("Alpha", "Beta", "Gamma")], ["counting", "paused", "idle"])
        self.assertGreaterEqual(int(after["Alpha"]["elapsed-ms"]), int(before["Alpha"]["elapsed-ms"]) + gap_ms - 1)
        self.assertEqual(after["Beta"]["elapsed-ms"], before["Beta"]["elapsed-ms"])
        self.assertEqual(after["Gamma"]["minimized"], "yes")
        # Gamma as an icon, the others where they were.
        states = {wid: d.state(wid) for wid in windows.values()}
        self.assertEqual(sorted(states.values()), ["Iconic", "Normal", "Normal"])
        restored_frames = [d.frame(wid) for wid, state in states.items() if state == "Normal"]
        for name in ("Alpha", "Beta"):
            self.assertTrue(any(all(abs(a - b) <= 1 for a, b in zip(frame, frames[name])) for frame in restored_frames),
                            "%s was at %s; restored at %s" % (name, frames[name], restored_frames))

if __name__ == "__main__":
    run_tests()
