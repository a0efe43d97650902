"""A desktop of its own for one scenario: Xvfb, a session bus, the accessibility bus and openbox.

Everything an operator's desktop has that a widget test lacks: a window manager that places, stacks and
limits windows, pointer grabs, and input that goes through the X server (XTEST).
"""

import os
import shutil
import subprocess
import time


class DesktopError(RuntimeError):
    pass


REQUIRED_TOOLS = ("Xvfb", "openbox", "dbus-launch", "gdbus", "xdotool", "xprop", "import")


def missing_tools():
    return [t for t in REQUIRED_TOOLS if shutil.which(t) is None]


class Desktop:
    def __init__(self, width=1366, height=768, workdir=None):
        self.width = width
        self.height = height
        self.workdir = workdir
        self.env = dict(os.environ)
        self._procs = []
        self.display = None

    # ---- start and stop ----

    def start(self):
        missing = missing_tools()
        if missing:
            raise DesktopError("missing programs: " + ", ".join(missing) + " (bash scripts/setup-deps.sh)")
        for var in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "XAUTHORITY"):
            self.env.pop(var, None)
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.width}x{self.height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=self._log("xvfb"))
        os.close(write_end)
        self._procs.append(xvfb)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline or xvfb.poll() is not None:
                raise DesktopError("Xvfb did not start")
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        self.env["DISPLAY"] = self.display
        self.env["XDG_SESSION_TYPE"] = "x11"
        self.env.pop("QT_QPA_PLATFORM", None)

        out = subprocess.run(["dbus-launch", "--sh-syntax"], env=self.env, capture_output=True, text=True,
                             check=True).stdout
        for line in out.splitlines():
            if "=" in line and line.split("=", 1)[0] in ("DBUS_SESSION_BUS_ADDRESS", "DBUS_SESSION_BUS_PID"):
                key, value = line.rstrip(";").split("=", 1)
                self.env[key] = value.strip("'\"")
        self._dbus_pid = int(self.env.get("DBUS_SESSION_BUS_PID", "0"))
        # The accessibility bus must exist before the program starts, or the program never joins the tree.
        subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                        "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"],
                       env=self.env, capture_output=True, check=True, timeout=30)
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=self._log("openbox"))
        self._procs.append(wm)
        deadline = time.monotonic() + 20
        while True:
            r = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                               capture_output=True, text=True)
            if "window id" in r.stdout:
                break
            if time.monotonic() > deadline or wm.poll() is not None:
                raise DesktopError("openbox did not start")
            time.sleep(0.1)
        # Accessibility clients read the bus from the environment at import time.
        os.environ.update({k: self.env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS")})
        return self

    def stop(self):
        for p in reversed(self._procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
        self._procs.clear()
        if getattr(self, "_dbus_pid", 0):
            try:
                os.kill(self._dbus_pid, 15)
            except ProcessLookupError:
                pass
            self._dbus_pid = 0

    def _log(self, name):
        if not self.workdir:
            return subprocess.DEVNULL
        return open(os.path.join(self.workdir, name + ".log"), "wb")

    # ---- input through XTEST ----

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.env, check=True, timeout=30)

    def move(self, x, y):
        # Not --sync: it waits for a motion event forever when the pointer already stands there.
        self.xdotool("mousemove", int(x), int(y))
        time.sleep(0.05)

    def press(self, button=1):
        self.xdotool("mousedown", button)

    def release(self, button=1):
        self.xdotool("mouseup", button)

    def click_at(self, x, y, button=1):
        self.move(x, y)
        self.xdotool("click", button)

    def key(self, *keys):
        self.xdotool("key", "--delay", 30, *keys)

    def type(self, text):
        self.xdotool("type", "--delay", 12, text)

    def pointer(self):
        out = subprocess.run(["xdotool", "getmouselocation", "--shell"], env=self.env, capture_output=True,
                             text=True, check=True).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"])

    # ---- what the screen shows ----

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, capture_output=True, timeout=30)
        return path

    def windows(self, name_regex=None, pid=None):
        """Mapped top-level windows (as the window manager manages them)."""
        args = ["xdotool", "search", "--onlyvisible"]
        if pid is not None:
            args += ["--pid", str(pid)]
        args += ["--name", name_regex or "."]
        r = subprocess.run(args, env=self.env, capture_output=True, text=True)
        return [int(w) for w in r.stdout.split()]
