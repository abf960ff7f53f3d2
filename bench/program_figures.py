"""The program under the whole-program figures (bench/*_figures.sh), on the private desktop that
bench/private_desktop.sh made: its environment, its own mount table, its preferences, the home
Trash, and the program itself with each line of its standard error kept with the time it came.

The home is the only volume the program sees, so the machine's volumes are never looked at."""
import os, plistlib, re, shutil, signal, subprocess, sys, threading, time


class Figures:
    def __init__(self, name, program, home, run):
        self.name, self.program, self.home, self.run = name, program, home, run
        self.prefs = home + "Library/Preferences/com.morvane.Kelvary.plist"
        self.trash = home + ".local/share/Trash/"
        self.mounts = home + "mountinfo"
        st = os.stat(home)
        with open(self.mounts, "w") as f:
            f.write(f"1 0 {os.major(st.st_dev)}:{os.minor(st.st_dev)} / {home.rstrip('/')} rw - ext4 /dev/root rw\n")
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "DISPLAY": os.environ["DISPLAY"],
            "XDG_RUNTIME_DIR": run,
            "XDG_CONFIG_HOME": home + ".config",
            "XDG_DATA_HOME": home + ".local/share",
            "XDG_CACHE_HOME": home + ".cache",
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + run + "/bus",
            "QT_QPA_PLATFORM": "xcb",
            "LANG": "C.UTF-8",
            "KELVARY_TRACE_STARTUP": "1",
            "KELVARY_TEST_ONLY_MOUNT_TABLE": self.mounts,
        }

    def fail(self, reason):
        sys.exit(f"{self.name}: {reason}")

    def describe_env(self):
        print("program environment: HOME, XDG_* and the bus of the private desktop, QT_QPA_PLATFORM=xcb,")
        print(f"  KELVARY_TRACE_STARTUP=1, KELVARY_TEST_ONLY_MOUNT_TABLE={self.mounts}")

    def write_prefs(self, **values):
        values.setdefault("NoWelcome", 1)
        values.setdefault("CountColor", 1)
        with open(self.prefs, "wb") as f:
            plistlib.dump(values, f, fmt=plistlib.FMT_BINARY)

    def empty_trash(self):
        shutil.rmtree(self.trash, ignore_errors=True)
        os.makedirs(self.trash + "files")
        os.makedirs(self.trash + "info")

    def trash_holds(self):
        """How many entries files/ and info/ of the home Trash hold."""
        return len(os.listdir(self.trash + "files")), len(os.listdir(self.trash + "info"))

    def start(self, extra=None):
        return Program(self, extra)


class Program:
    """The program, with its standard error read on a thread: each line kept with its time."""
    def __init__(self, figures, extra=None):
        self.figures = figures
        e = dict(figures.env)
        e.update(extra or {})
        self.lines = []
        self.cond = threading.Condition()
        self.p = subprocess.Popen([figures.program], env=e, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        threading.Thread(target=self._read, daemon=True).start()
        # The time the program wrote that start-up is over and its loop waits for events.
        self.loop_running = self.wait_for(lambda l: l.startswith("kelvary: event loop running"), 60)

    def _read(self):
        for raw in self.p.stderr:
            with self.cond:
                self.lines.append((time.monotonic(), raw.decode(errors="replace").rstrip("\n")))
                self.cond.notify_all()

    def wait_for(self, test, timeout, after=0.0):
        end = time.monotonic() + timeout
        with self.cond:
            while True:
                for t, line in self.lines:
                    if t >= after and test(line):
                        return t
                left = end - time.monotonic()
                if left <= 0 or self.p.poll() is not None:
                    self.figures.fail(f"no line expected within {timeout} s; last lines: {self.lines[-5:]}")
                self.cond.wait(left)

    def counts(self, after=0.0):
        with self.cond:
            return [(t, m.group(1)) for t, l in self.lines if t >= after
                    for m in [re.match(r'kelvary: can counts "(.*)"', l)] if m]

    def stop(self):
        self.p.send_signal(signal.SIGTERM)
        try:
            code = self.p.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.figures.fail("the program did not end on SIGTERM")
        if code != 0:
            self.figures.fail(f"the program ended with code {code} on SIGTERM")


def status_field(path, name):
    """A number field of a /proc status file, e.g. VmRSS."""
    with open(path) as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    raise KeyError(name)


def window_geometry(wid):
    """(x, y, width, height) of an X window, on the root window."""
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid],
                         capture_output=True, text=True).stdout
    g = dict(line.split("=", 1) for line in out.split() if "=" in line)
    try:
        return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])
    except (KeyError, ValueError):
        return None


def viewable_window(search, width, height):
    """The first viewable window that `xdotool search --onlyvisible SEARCH...` finds with that
    size, as (id, (x, y, width, height)), or None."""
    r = subprocess.run(["xdotool", "search", "--onlyvisible", *search], capture_output=True, text=True)
    for wid in r.stdout.split():
        g = window_geometry(wid)
        if g and g[2:] == (width, height):
            return wid, g
    return None


def viewable_can(pid):
    """The desktop can of the program with that process id: its viewable 96x96 window."""
    return viewable_window(["--pid", str(pid)], 96, 96)
