"""Jogging the carriage with the pointer: a held jog always ends when the operator lets go."""

import re
import time

from qorop import check, scenario
from qorop.checks import carriage

RIGHT = re.compile(r"^(Вправо|Right) \d+$")


def _jog_button(q):
    b = q.find(RIGHT, "push button", timeout=30)
    q.wait_for(lambda: b.enabled, 30, "the jog buttons to be enabled (controller on line)")
    return b


def _press_and_hold(ctx, b):
    """Presses a jog button and checks that the carriage moves while it is held."""
    q, d = ctx.qor, ctx.desktop
    x0, _ = carriage(q)
    d.move(*q.visible_centre(b))
    d.press(1)
    time.sleep(0.6)
    moving, _ = carriage(q)
    check(moving > x0, f"the carriage did not move while the jog was held ({x0} -> {moving})")


def _released_and_still(ctx, what):
    """Releases the held button where the pointer is now; the carriage must stand within 0.2 s."""
    q, d = ctx.qor, ctx.desktop
    d.release(1)
    time.sleep(0.2)
    stopped, _ = carriage(q)
    time.sleep(1.0)
    later, _ = carriage(q)
    check(later == stopped, f"the carriage still moves after the release {what}: X {stopped} 0.2 s after it, "
                            f"{later} a second later")


def _held_then_released_at(ctx, release_at):
    b = _jog_button(ctx.qor)
    _press_and_hold(ctx, b)
    ctx.desktop.move(*release_at(b))
    time.sleep(0.2)
    _released_and_still(ctx, "")


@scenario("jog_released_on_the_button_stops")
def jog_released_on_the_button_stops(ctx):
    _held_then_released_at(ctx, lambda b: b.centre())


@scenario("jog_dragged_away_and_released_stops")
def jog_dragged_away_and_released_stops(ctx):
    """Pressed, dragged off the button (onto the picture) and released there."""
    _held_then_released_at(ctx, lambda b: (b.centre()[0] + 500, b.centre()[1] - 200))


@scenario("jog_stops_when_the_window_loses_focus")
def jog_stops_when_the_window_loses_focus(ctx):
    """A held arrow key jogs; the window losing activation ends the jog even though no key-up arrives."""
    q, d = ctx.qor, ctx.desktop
    b = _jog_button(q)
    q.click(b)  # the jog button takes the focus; one step
    time.sleep(0.5)
    x0, _ = carriage(q)
    d.xdotool("keydown", "Right")
    time.sleep(0.6)
    moving, _ = carriage(q)
    check(moving > x0, f"the arrow key held on the jog button did not move the carriage ({x0} -> {moving})")
    # The window is minimised with the key still down; the key-up then goes elsewhere.
    win = d.windows(pid=q.proc.pid, name_regex="^QOR")[0]
    d.xdotool("windowminimize", "--sync", win)
    d.xdotool("keyup", "Right")
    time.sleep(0.3)
    d.xdotool("windowactivate", "--sync", win)
    time.sleep(0.3)
    stopped, _ = carriage(q)
    time.sleep(1.0)
    later, _ = carriage(q)
    check(later == stopped, f"the carriage still moves after the window lost the focus ({stopped} -> {later})")


@scenario("jog_button_moved_from_under_the_pointer_stops")
def jog_button_moved_from_under_the_pointer_stops(ctx):
    """The window moves (or snaps to another size) while the jog is held: the release lands beside the
    button, with no pointer motion before it."""
    q, d = ctx.qor, ctx.desktop
    b = _jog_button(q)
    _press_and_hold(ctx, b)
    win = d.windows(pid=q.proc.pid, name_regex="^QOR")[0]
    d.xdotool("windowmove", "--sync", win, 0, 200)
    time.sleep(0.3)
    _released_and_still(ctx, "beside the button")
