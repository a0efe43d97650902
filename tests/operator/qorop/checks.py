"""Checks that several scenarios share: the window on the screen, the coordinates the window shows."""

import re
import time

from .app import ScenarioFailure
from .scenario import check

MAIN_TABS = ("Печать", "Настройки", "Зрение")
PRINT_TABS = ("1. Импорт слоев", "2. Калибровка", "3. Редактирование", "4. Печать", "Проект")


def inside(extents, desktop, what):
    x, y, w, h = extents
    check(w > 0 and h > 0, f"{what} has no size ({extents})")
    check(x >= 0 and y >= 0 and x + w <= desktop.width and y + h <= desktop.height,
          f"{what} at {extents} is not inside the {desktop.width} x {desktop.height} screen")


def status_bar(qor):
    return qor.find(role="status bar", within=qor.main_window())


def camera_switch(qor):
    return qor.find(re.compile(r"^(Видео старт|Video start)$"), "check box")


def window_fits(qor, what, parts=None):
    """The main window, its status bar, the camera panel's switch and picture lie inside the screen.
    parts: those four controls found once before (window_parts), for checks repeated page by page."""
    d = qor.desktop
    main, bar, switch, view = parts or window_parts(qor)
    inside(main.extents(), d, f"the main window ({what})")
    inside(bar.extents(), d, f"the status bar ({what})")
    inside(switch.extents(), d, f"the camera switch ({what})")
    inside(view.extents(), d, f"the camera view ({what})")


def window_parts(qor):
    return qor.main_window(), status_bar(qor), camera_switch(qor), camera_view(qor)


def camera_view(qor):
    """The camera picture: the largest area of the panel that holds the camera switch."""
    from .app import Node

    panel = Node(camera_switch(qor).acc.parent)
    areas = [c for c in panel.children() if c.showing and c.role in ("filler", "scroll pane", "panel")]
    if not areas:
        raise ScenarioFailure("the camera panel shows no picture area")
    return max(areas, key=lambda c: c.extents()[2] * c.extents()[3])


_X = re.compile(r"^X: (-?\d+)$")
_Y = re.compile(r"^Y: (-?\d+)$")


def coordinate_labels(qor):
    """The camera's pair of coordinate labels, to be read again and again with carriage(qor, labels)
    (looking them up walks the whole window, which is slow while video runs)."""
    xs = qor.find_all(_X, "label")
    ys = qor.find_all(_Y, "label")
    if not xs or not ys:
        raise ScenarioFailure("no coordinate labels on screen")
    return xs[0], ys[0]


def carriage(qor, labels=None):
    """The carriage's X and Y as the coordinate labels show them (the first pair: the camera's)."""
    x, y = labels or coordinate_labels(qor)
    mx, my = _X.match(x.name), _Y.match(y.name)
    if not mx or not my:
        raise ScenarioFailure(f"the coordinate labels read {x.name!r} and {y.name!r}")
    return int(mx.group(1)), int(my.group(1))


def wait_online(qor, timeout=30):
    """The controller on line: the machine controls (the jog buttons) are enabled."""
    jog = qor.find(re.compile(r"^(Вправо|Right) \d+$"), "push button", timeout=timeout)
    qor.wait_for(lambda: jog.enabled, timeout, "the controller on line (machine controls enabled)")


def settle(qor, seconds):
    """Waits until `seconds` have passed since the program started."""
    left = seconds - (time.monotonic() - qor.started_at)
    if left > 0:
        time.sleep(left)
