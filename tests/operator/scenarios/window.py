"""The main window on a real desktop: alone after start-up, inside the screen on every page."""

import re
import time

from qorop import check, scenario
from qorop.checks import MAIN_TABS, camera_switch, settle, window_fits


def _only_main_window(ctx):
    q = ctx.qor
    others = [w for w in q.top_windows() if not (w.role == "frame" and w.name.startswith("QOR"))]
    check(not others, f"windows besides the main window are showing: {others}")
    mapped = ctx.desktop.windows(pid=q.proc.pid)
    check(len(mapped) == 1, f"{len(mapped)} windows of QOR are mapped on the screen, not one")


def _every_tab(ctx, what):
    """Visits every page of every tab and checks the window on each."""
    q = ctx.qor
    visited = 0
    for main in MAIN_TABS + (re.compile(r"^(О программе|About)"),):
        q.tab(main)
        window_fits(q, f"{what}, tab {main}")
        inner = [t for t in q.find_all(role="page tab")
                 if t.name not in MAIN_TABS and not t.name.startswith("О прогр") and t.placed()]
        for name in [t.name for t in inner]:
            q.tab(name)
            time.sleep(0.2)  # a page that grows the window would do it on its first show
            window_fits(q, f"{what}, page {name}")
            visited += 1
    check(visited >= 12, f"only {visited} pages were found")


def _fits_everywhere(ctx):
    q = ctx.qor
    settle(q, 10)
    _only_main_window(ctx)
    window_fits(q, "after start")
    _every_tab(ctx, "first round")
    # Once every page was shown nothing may have grown the window's minimum size.
    q.tab("Печать")
    window_fits(q, "back on the print steps")


@scenario("window_alone_and_inside_screen")
def window_alone_and_inside_screen(ctx):
    _fits_everywhere(ctx)


@scenario("window_inside_full_hd_screen", screen=(1920, 1080))
def window_inside_full_hd_screen(ctx):
    _fits_everywhere(ctx)


@scenario("window_close_keeps_settings")
def window_close_keeps_settings(ctx):
    """Closed through the window manager, the program ends and writes its settings."""
    q = ctx.qor
    camera_switch(q)
    q.close()
    rc = q.wait_exit(60)
    check(rc == 0, f"QOR ended with status {rc}")
    import os

    size = os.path.getsize(os.path.join(ctx.home, "setting.dat"))
    check(size > 2000, f"setting.dat holds only {size} bytes after closing")
