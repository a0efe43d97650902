"""The main window on a real desktop: alone after start-up, inside the screen on every page."""

import re
import time

from qorop import check, scenario
from qorop.checks import camera_switch, settle, window_fits, window_parts

# The main tabs in both languages; the about page comes last.
MAIN_TABS = {"ru": ("Печать", "Настройки", "Зрение"), "en": ("Print", "Settings", "Vision")}
ABOUT = re.compile(r"^(О программе|About)")


def _settings(ctx, language=0, skin=None):
    """A setting.dat choosing the language (0 Russian, 1 English) and the skin, as a user's would."""
    import os

    lines = ["[DAT]", f"Form1.ComboBoxLang.ItemIndex={language}"]
    if skin:
        lines.append(f"CurrentSkinFileName=skin\\{skin}")
    with open(os.path.join(ctx.home, "setting.dat"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def _only_main_window(ctx):
    q = ctx.qor
    others = [w for w in q.top_windows() if not (w.role == "frame" and w.name.startswith("QOR"))]
    check(not others, f"windows besides the main window are showing: {others}")
    mapped = ctx.desktop.windows(pid=q.proc.pid)
    check(len(mapped) == 1, f"{len(mapped)} windows of QOR are mapped on the screen, not one")


def _every_tab(ctx, what, language="ru"):
    """Visits every page of every tab and checks the window on each."""
    q = ctx.qor
    tabs = MAIN_TABS[language]
    parts = window_parts(q)
    visited = 0
    for main in tabs + (ABOUT,):
        q.tab(main)
        window_fits(q, f"{what}, tab {main}", parts)
        inner = [t for t in q.find_all(role="page tab")
                 if t.name not in tabs and not ABOUT.match(t.name) and t.placed()]
        for name in [t.name for t in inner]:
            q.tab(name)
            time.sleep(0.1)  # a page that grows the window would do it on its first show
            window_fits(q, f"{what}, page {name}", parts)
            visited += 1
    check(visited >= 12, f"only {visited} pages were found")


def _fits_everywhere(ctx, language="ru"):
    q = ctx.qor
    window_fits(q, "after start")
    _every_tab(ctx, "first round", language)
    # Once every page was shown nothing may have grown the window's minimum size.
    q.tab(MAIN_TABS[language][0])
    window_fits(q, "back on the print steps")


@scenario("start_leaves_only_the_main_window")
def start_leaves_only_the_main_window(ctx):
    settle(ctx.qor, 10)
    _only_main_window(ctx)


@scenario("window_inside_screen_on_every_page")
def window_inside_screen_on_every_page(ctx):
    _fits_everywhere(ctx)


@scenario("window_inside_screen_in_english_graphite", start=False)
def window_inside_screen_in_english_graphite(ctx):
    _settings(ctx, language=1, skin="Graphite.sk")
    ctx.qor.start()
    _fits_everywhere(ctx, "en")


@scenario("window_inside_screen_in_english_aero", start=False)
def window_inside_screen_in_english_aero(ctx):
    _settings(ctx, language=1, skin="Air2_Aero.sk")
    ctx.qor.start()
    _fits_everywhere(ctx, "en")


@scenario("window_inside_screen_in_russian_graphite", start=False)
def window_inside_screen_in_russian_graphite(ctx):
    _settings(ctx, language=0, skin="Graphite.sk")
    ctx.qor.start()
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
