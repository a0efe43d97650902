"""The real QOR on a scenario's desktop, seen through the accessibility tree and driven by real input."""

import os
import re
import subprocess
import time


class ScenarioFailure(AssertionError):
    pass


def _pyatspi():
    import pyatspi  # imported late: it binds to the session bus named in the environment

    return pyatspi


class Node:
    """One accessible object: a control as the operator sees it."""

    def __init__(self, acc):
        self.acc = acc

    @property
    def name(self):
        try:
            return self.acc.name or ""
        except Exception:
            return ""

    @property
    def role(self):
        try:
            return self.acc.getRoleName()
        except Exception:
            return ""

    def states(self):
        try:
            return self.acc.getState()
        except Exception:
            return None

    def has(self, state):
        s = self.states()
        return bool(s) and s.contains(state)

    @property
    def showing(self):
        return self.has(_pyatspi().STATE_SHOWING)

    @property
    def enabled(self):
        return self.has(_pyatspi().STATE_ENABLED)

    @property
    def checked(self):
        return self.has(_pyatspi().STATE_CHECKED)

    @property
    def selected(self):
        return self.has(_pyatspi().STATE_SELECTED)

    @property
    def current_tab(self):
        """A page tab that is the current one (Qt 6.4 reports it as focused, later ones as selected)."""
        p = _pyatspi()
        return self.has(p.STATE_SELECTED) or self.has(p.STATE_FOCUSED)

    def value(self):
        """The current value of a slider, spin box or progress bar."""
        return self.acc.queryValue().currentValue

    def extents(self):
        e = self.acc.queryComponent().getExtents(_pyatspi().DESKTOP_COORDS)
        return e.x, e.y, e.width, e.height

    def placed(self):
        """Whether the object has a place on the screen (a hidden tab's object may linger without one)."""
        try:
            _, _, w, h = self.extents()
            return w > 0 and h > 0
        except NotImplementedError:
            return False

    def centre(self):
        x, y, w, h = self.extents()
        return x + w // 2, y + h // 2

    def text(self):
        """The text an edit field holds, else the name (labels, buttons)."""
        try:
            t = self.acc.queryText()
            return t.getText(0, -1)
        except Exception:
            return self.name

    def children(self):
        out = []
        try:
            count = self.acc.childCount
        except Exception:
            return out
        for i in range(count):
            try:
                c = self.acc.getChildAtIndex(i)
            except Exception:
                c = None
            if c is not None:
                out.append(Node(c))
        return out

    def __repr__(self):
        return f"<{self.role} {self.name!r}>"


def _matches(node, name, role):
    if role is not None and node.role != role:
        return False
    if name is None:
        return True
    if isinstance(name, re.Pattern):
        return bool(name.search(node.name))
    return node.name == name


class Qor:
    def __init__(self, desktop, exe, home, artifacts, args=(), env=None):
        self.desktop = desktop
        self.exe = exe
        self.home = home
        self.artifacts = artifacts
        self.args = list(args)
        self.extra_env = dict(env or {})
        self.proc = None
        self._app = None
        self.started_at = None

    # ---- life ----

    def start(self, wait=True):
        env = dict(self.desktop.env)
        env.update({
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "QOR_HOME": self.home,
            # No bridge answers here unless a scenario starts one: the normal fall-back to own capture.
            "QOR_CAMERA_BRIDGE": "127.0.0.1:9",
            "ASAN_OPTIONS": "detect_leaks=0:detect_odr_violation=0",
            "UBSAN_OPTIONS": "print_stacktrace=1",
            "LANG": "C.UTF-8",
        })
        # A runtime folder of the scenario's own: the single-instance lock lives there, so scenarios run
        # side by side (CTest -j) do not refuse each other's program.
        runtime = os.path.join(os.path.dirname(os.path.abspath(self.home)), "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env["XDG_RUNTIME_DIR"] = runtime
        env.update(self.extra_env)
        os.makedirs(self.home, exist_ok=True)
        self._out = open(os.path.join(self.artifacts, "qor-output.log"), "ab")
        self.started_at = time.monotonic()
        self.proc = subprocess.Popen([self.exe, "--emulator", *self.args], cwd=self.home, env=env,
                                     stdout=self._out, stderr=subprocess.STDOUT)
        if wait:
            self.main_window(timeout=180)  # a loaded machine starts the sanitizer build slowly
        return self

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def wait_exit(self, timeout=30):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise ScenarioFailure(f"QOR still running {timeout} s after it was asked to close")

    def kill(self):
        if self.running():
            self.proc.kill()
            self.proc.wait(10)

    def log(self):
        path = os.path.join(self.home, "log", "qor.log")
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    # ---- the tree ----

    def app(self, timeout=60):
        pyatspi = _pyatspi()
        deadline = time.monotonic() + timeout
        while True:
            if not self.running():
                raise ScenarioFailure(f"QOR ended with status {self.proc.returncode}")
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                a = desktop.getChildAtIndex(i)
                try:
                    if a is not None and a.name == "QOR" and a.get_process_id() == self.proc.pid:
                        self._app = Node(a)
                        return self._app
                except Exception:
                    continue
            if time.monotonic() > deadline:
                raise ScenarioFailure("QOR never appeared in the accessibility tree")
            time.sleep(0.2)

    def top_windows(self):
        """The application's top-level windows that are on screen now."""
        app = self._app or self.app()
        return [w for w in app.children() if w.showing]

    def main_window(self, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            for w in (self._app or self.app(timeout)).children():
                if w.role == "frame" and w.name.startswith("QOR") and w.showing:
                    return w
            if time.monotonic() > deadline:
                raise ScenarioFailure("the main window never showed")
            time.sleep(0.2)

    def find_all(self, name=None, role=None, within=None, showing=True):
        roots = [within] if within is not None else self.top_windows()
        out = []
        stack = list(reversed(roots))
        while stack:
            n = stack.pop()
            if showing and not n.showing:
                continue
            if _matches(n, name, role) and n not in roots:
                out.append(n)
            stack.extend(reversed(n.children()))
        return out

    def find(self, name=None, role=None, within=None, timeout=10, showing=True):
        deadline = time.monotonic() + timeout
        while True:
            found = self.find_all(name, role, within, showing)
            if found:
                return found[0]
            if time.monotonic() > deadline:
                raise ScenarioFailure(f"no {role or 'control'} {name!r} on screen")
            time.sleep(0.2)

    def shown_text(self, within=None):
        """Every text on screen (names of controls and the content of text fields), one per line."""
        out = []
        for n in self.find_all(within=within):
            if n.role in ("text", "paragraph", "terminal", "document text"):
                out.append(n.text())
            elif n.name:
                out.append(n.name)
        return "\n".join(out)

    def dialog_texts(self):
        """The texts of the dialogs and message windows showing now."""
        return [self.shown_text(w) for w in self.top_windows() if w.role in ("dialog", "alert", "window")]

    def wait_for(self, predicate, timeout=10, what="the condition"):
        deadline = time.monotonic() + timeout
        while True:
            value = predicate()
            if value:
                return value
            if time.monotonic() > deadline:
                raise ScenarioFailure(f"{what} did not come within {timeout} s")
            time.sleep(0.1)

    # ---- acting as an operator ----

    def visible_centre(self, node):
        """The centre of the part of node that lies on the screen (an operator cannot click the rest)."""
        x, y, w, h = node.extents()
        left, top = max(x, 0), max(y, 0)
        right, bottom = min(x + w, self.desktop.width), min(y + h, self.desktop.height)
        if right <= left or bottom <= top:
            raise ScenarioFailure(f"{node} at {(x, y, w, h)} lies off the screen")
        return (left + right) // 2, (top + bottom) // 2

    def _clip(self, node):
        """The part of the screen where node can be seen: its ancestors' extents intersected."""
        left, top, right, bottom = 0, 0, self.desktop.width, self.desktop.height
        a = node.acc.parent
        while a is not None:
            n = Node(a)
            if n.role in ("frame", "dialog", "application"):
                break
            try:
                x, y, w, h = n.extents()
            except NotImplementedError:
                break
            if w > 0 and h > 0:
                left, top, right, bottom = max(left, x), max(top, y), min(right, x + w), min(bottom, y + h)
            a = a.parent
        return left, top, right, bottom

    def scroll_into_view(self, node):
        """A control below or above the visible part of a scrolling page: page the scroll bar as an
        operator does until the control shows."""
        for _ in range(40):
            x, y, w, h = node.extents()
            left, top, right, bottom = self._clip(node)
            cy = y + h // 2
            if top <= cy < bottom and left <= x + w // 2 < right:
                return
            bars = []
            a = node.acc.parent
            while a is not None and not bars:
                holder = Node(a)
                if holder.role in ("frame", "dialog"):
                    break
                bars = [b for b in self.find_all(role="scroll bar", within=holder)
                        if b.extents()[3] > b.extents()[2]]
                a = a.parent
            if not bars:
                raise ScenarioFailure(f"{node} lies outside the visible part of its page and nothing scrolls")
            bx, by, bw, bh = bars[0].extents()
            self.desktop.click_at(bx + bw // 2, by + bh - 22 if cy >= bottom else by + 22)
            time.sleep(0.15)
        raise ScenarioFailure(f"{node} never scrolled into view")

    def click(self, node, button=1):
        self.scroll_into_view(node)
        x, y = self.visible_centre(node)
        self.desktop.click_at(x, y, button)

    def click_named(self, name, role=None, button=1, within=None, timeout=10):
        n = self.find(name, role, within, timeout)
        self.click(n, button)
        return n

    def tab(self, name, timeout=10):
        """Brings a tab page forward by clicking its tab."""
        deadline = time.monotonic() + timeout
        while True:
            t = self.find(name, "page tab", timeout=timeout)
            try:
                if not t.current_tab:
                    self._scroll_into_bar(t)
                    self.click(t)
                    self.wait_for(lambda: t.current_tab, 5, f"the tab {name!r} to be the current one")
                return t
            except NotImplementedError:
                # The tab bar rebuilt its accessible objects meanwhile: look the tab up again.
                if time.monotonic() > deadline:
                    raise ScenarioFailure(f"the tab {name!r} never held still")
                time.sleep(0.2)

    def _scroll_into_bar(self, tab):
        """A tab bar too narrow for its tabs shows arrows at its right end: click them as needed."""
        bar = Node(tab.acc.parent)
        for _ in range(20):
            bx, by, bw, bh = bar.extents()
            x, y, w, h = tab.extents()
            centre = x + w // 2
            if bx + 4 <= centre <= bx + bw - 40:  # clear of the two arrow buttons
                return
            arrow_x = bx + bw - 8 if centre > bx + bw - 40 else bx + bw - 24
            self.desktop.click_at(arrow_x, by + bh // 2)
            time.sleep(0.1)

    def type_into(self, node, text):
        self.click(node)
        self.desktop.key("ctrl+a")
        self.desktop.type(text)

    def focus_main(self):
        w = self.main_window()
        ids = self.desktop.windows(pid=self.proc.pid, name_regex="^QOR")
        if ids:
            self.desktop.xdotool("windowactivate", "--sync", ids[0])
        return w

    def close(self):
        """Closes the main window as its title bar's close button does (the window manager's Close).
        A key press that reaches the window before the window manager has given it the focus is lost:
        the close is asked again until the program reacts (it ends, or a question shows)."""
        for _ in range(4):
            self.focus_main()
            self.desktop.key("alt+F4")
            deadline = time.monotonic() + 8
            while time.monotonic() < deadline:
                if not self.running():
                    return
                try:
                    if any(w.role in ("dialog", "alert") for w in self.top_windows()):
                        return
                    if not self.main_window(timeout=0).showing:
                        return
                except ScenarioFailure:
                    return  # the window is gone
                time.sleep(0.2)

    def screenshot(self, label):
        path = os.path.join(self.artifacts, f"{label}.png")
        return self.desktop.screenshot(path)


def dump(node, depth=0, out=None, showing_only=True):
    """The tree below node as indented lines (role, name, extents, states): for writing scenarios."""
    pyatspi = _pyatspi()
    out = [] if out is None else out
    if showing_only and depth and not node.showing:
        return out
    try:
        ext = node.extents()
    except Exception:
        ext = None
    flags = []
    for s, label in ((pyatspi.STATE_CHECKED, "checked"), (pyatspi.STATE_SELECTED, "selected"),
                     (pyatspi.STATE_ENABLED, "enabled"), (pyatspi.STATE_FOCUSED, "focused")):
        if node.has(s):
            flags.append(label)
    out.append("  " * depth + f"{node.role} {node.name!r} {ext} {' '.join(flags)}")
    for c in node.children():
        dump(c, depth + 1, out, showing_only)
    return out
