"""The editing page: the pen cursor follows the pointer over the print image."""

import os
import subprocess
import time

from qorop import check, scenario
from qorop.pixels import reddish, region


def _print_project(ctx, name="job.qor", size="6000x4000"):
    """A project holding a small print image (black tracks on white) made with qor-cli."""
    picture = os.path.join(ctx.work, "print.png")
    subprocess.run(["convert", "-size", size, "xc:white", "-fill", "black", "-draw", "rectangle 500,500 5500,800",
                    "-draw", "circle 3000,2500 3000,3000", "-type", "Grayscale", picture], check=True)
    project = os.path.join(ctx.work, name)
    subprocess.run([ctx.cli, "project", "create", project, "--print", picture,
                    "--calib", picture], check=True, capture_output=True)
    return project


@scenario("editing_pen_cursor_follows_the_pointer", start=False)
def editing_pen_cursor_follows_the_pointer(ctx):
    project = _print_project(ctx)
    q = ctx.new_qor(extra_args=[project]).start()
    ctx.qor = q
    d = ctx.desktop
    q.tab("3. Редактирование")
    q.click_named("Править", "push button")
    size = q.find(role="spin button", timeout=5)
    q.wait_for(lambda: size.enabled, 5, "the pen size field to be enabled in drawing mode")
    q.type_into(size, "30")
    d.key("Tab")
    time.sleep(0.5)
    main = q.main_window()
    mx, my, mw, mh = main.extents()
    # Two places over the print view (the right half of the window), far apart.
    top, bottom = max(my, 0), min(my + mh, d.height)
    points = [(mx + mw - 300, top + 120), (mx + mw - 120, bottom - 120)]
    seen = []
    for i, (x, y) in enumerate(points):
        d.move(x, y)
        time.sleep(0.2)
        d.move(x + 1, y + 1)
        time.sleep(0.6)
        shot = q.screenshot(f"pen-{i}")
        seen.append([reddish(region(shot, px - 40, py - 40, 80, 80)) for px, py in points])
    check(seen[0][0] > 20 and seen[0][1] == 0, f"with the pointer at the first place the cursor is not there: {seen[0]}")
    check(seen[1][1] > 20 and seen[1][0] == 0, f"with the pointer at the second place the cursor is not there: {seen[1]}")
