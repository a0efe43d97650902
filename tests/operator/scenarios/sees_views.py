"""The print steps' pictures as the operator sees them: fitted after a project given on the command line,
and the calibration cursor visible at fit zoom."""

import re
import time

from qorop import check, scenario
from scenarios.sees_lang import BOARD, board_project, count_pixels, pick, screen_pixels, start_in, view_of

_MOUSE = re.compile(r"X=(-?\d+) px\s+Y=(-?\d+) px")


def _calibration_view(ctx, lang):
    q = ctx.qor
    q.tab(pick(lang, "Печать", "Print"))
    q.tab(pick(lang, "2. Калибровка", "2. Calibration"))
    time.sleep(0.5)
    return view_of(q)


def _mouse_status(q):
    found = [n for n in q.find_all(role="label") if _MOUSE.search(n.name)]
    return tuple(int(v) for v in _MOUSE.search(found[0].name).groups()) if found else None


def _project_fitted(ctx, lang):
    start_in(ctx, lang, [board_project(ctx)])
    q, d = ctx.qor, ctx.desktop
    view = _calibration_view(ctx, lang)
    x, y, w, h = view.extents()
    bw, bh = BOARD
    # The picture fills the view along one axis: a quarter of the view off the centre is a quarter of the
    # view divided by the fit zoom off the picture's centre.
    inner_w, inner_h = w - 4, h - 4
    zoom = min(inner_w / bw, inner_h / bh)
    for dx in (0, inner_w // 4):
        d.move(x + w // 2 + dx, y + h // 2)
        time.sleep(0.1)
        d.move(x + w // 2 + dx + 1, y + h // 2)
        at = q.wait_for(lambda: _mouse_status(q), 10, "the point under the mouse in the status bar")
        want = bw / 2 + dx / zoom
        check(abs(at[0] - want) <= bw * 0.03 and abs(at[1] - bh / 2) <= bh * 0.03,
              f"{dx} px right of the view's centre the status shows {at}, not about ({want:.0f}, {bh / 2:.0f}):"
              " the picture is not fitted")


@scenario("sees_project_at_start_is_fitted_ru", start=False)
def sees_project_at_start_is_fitted_ru(ctx):
    _project_fitted(ctx, "ru")


@scenario("sees_project_at_start_is_fitted_en", start=False)
def sees_project_at_start_is_fitted_en(ctx):
    _project_fitted(ctx, "en")


def _cursor_visible(ctx, lang):
    start_in(ctx, lang, [board_project(ctx)])
    q, d = ctx.qor, ctx.desktop
    view = _calibration_view(ctx, lang)
    x, y, w, h = view.extents()
    # Double click fits; a right click sets the cursor on the pad there.
    d.move(x + w // 2, y + h // 2)
    d.xdotool("click", "--repeat", 2, 1)
    time.sleep(0.5)
    d.click_at(x + w // 2, y + h // 2, 3)
    time.sleep(1.5)
    q.screenshot("cursor")
    _, _, data = screen_pixels(ctx, (x, y, w, h))
    yellow = count_pixels(data, lambda r, g, b: r > 180 and g > 180 and b < 100)
    dark = count_pixels(data, lambda r, g, b: r < 60 and g < 60 and b < 60)
    check(yellow >= 150, f"the cursor shows as {yellow} yellow screen pixels at fit zoom: hardly visible")
    check(dark > 0, "no dark pixels in the view")


@scenario("sees_cursor_visible_at_fit_ru", start=False)
def sees_cursor_visible_at_fit_ru(ctx):
    _cursor_visible(ctx, "ru")


@scenario("sees_cursor_visible_at_fit_en", start=False)
def sees_cursor_visible_at_fit_en(ctx):
    _cursor_visible(ctx, "en")
