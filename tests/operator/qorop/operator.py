"""What an operator does on several pages: jog a step, wait for the carriage, right-drag, read a field."""

import re
import time

from .app import ScenarioFailure
from .checks import carriage
from .scenario import check


def jog(q, labels, direction):
    """One jog step ("Вправо", "Влево", "Вверх", "Вниз") by a press of the button as a finger gives it
    (xdotool's click, a press and release in the same instant, falls between two samplings of the jog
    keys and moves nothing). A Y step is skipped while the controller reports Y busy; the operator then
    presses again. `labels` are the coordinate labels (checks.coordinate_labels)."""
    b = q.find(re.compile(rf"^{direction} \d+$"), "push button", timeout=30)
    q.wait_for(lambda: b.enabled, 30, "the jog buttons to be enabled (controller on line)")
    before = carriage(q, labels)
    for _ in range(3):
        q.desktop.move(*q.visible_centre(b))
        q.desktop.press(1)
        time.sleep(0.1)
        q.desktop.release(1)
        try:
            return q.wait_for(lambda: carriage(q, labels) != before, 4, f"the jog {direction} to move the carriage")
        except ScenarioFailure:
            continue
    raise ScenarioFailure(f"three presses of the jog {direction} left the carriage at {before}")


def settled(q, labels, what, timeout=20):
    """The carriage position once it has stopped changing."""
    last = [None, time.monotonic()]

    def still():
        now = carriage(q, labels)
        if now != last[0]:
            last[0], last[1] = now, time.monotonic()
        return now if time.monotonic() - last[1] > 0.8 else None

    return q.wait_for(still, timeout, f"the carriage to stand still ({what})")


def right_drag(d, start, end, steps=6):
    """Right button pressed at start, moved in steps to end, released there."""
    d.move(*start)
    d.press(3)
    for i in range(1, steps + 1):
        d.move(start[0] + (end[0] - start[0]) * i // steps, start[1] + (end[1] - start[1]) * i // steps)
    time.sleep(0.1)
    d.release(3)
    time.sleep(0.3)


def beside(q, caption, role, within=None):
    """The controls of `role` in the row of a label, left to right, as an operator finds them."""
    label = q.find(caption, "label", within=within)
    lx, ly, lw, lh = label.extents()
    row = [n for n in q.find_all(role=role, within=within)
           if abs(n.centre()[1] - (ly + lh // 2)) < 8 and n.extents()[0] > lx and n is not label]
    check(row, f"nothing of the role {role} beside {caption!r}")
    return sorted(row, key=lambda n: n.extents()[0])


def field_beside(q, caption):
    """The edit field on the right of a label."""
    return beside(q, caption, "text")[0]
