"""Helpers of the scenarios that must hold in both interface languages: starting QOR in either
language, a small project made with qor-cli, and reading pixels of the screen."""

import os
import re
import subprocess

from qorop import check


def start_in(ctx, lang, extra_args=()):
    """Starts the program with the interface language chosen in its settings file."""
    if lang == "en":
        with open(os.path.join(ctx.home, "setting.dat"), "w", encoding="utf-8") as f:
            f.write("[DAT]\nForm1.ComboBoxLang.ItemIndex=1\n")
    if extra_args:
        ctx.qor = ctx.new_qor(extra_args)
    ctx.qor.start()
    return ctx.qor


def pick(lang, ru, en):
    return ru if lang == "ru" else en


def both(ru, en):
    """A pattern for a text in either language."""
    return re.compile("^(" + re.escape(ru) + "|" + re.escape(en) + ")$")


# The board picture of the project: white, with black pads on a grid.
BOARD = (3000, 2400)


def board_project(ctx):
    """A project holding a board picture as its calibration and print image (made with qor-cli)."""
    png = os.path.join(ctx.work, "board.png")
    qor = os.path.join(ctx.work, "job.qor")
    w, h = BOARD
    draw = []
    for x in range(150, w, 300):
        for y in range(150, h, 300):
            draw += ["-draw", f"rectangle {x - 40},{y - 40} {x + 40},{y + 40}"]
    subprocess.run(["convert", "-size", f"{w}x{h}", "xc:white", "-fill", "black", *draw, "-type", "Grayscale",
                    png], check=True, timeout=60)
    subprocess.run([os.path.join(ctx.bindir, "qor-cli"), "project", "create", qor, "--calib", png, "--print",
                    png], check=True, timeout=120, capture_output=True, env={**os.environ, "ASAN_OPTIONS":
                                                                             "detect_leaks=0"})
    return qor


def screen_pixels(ctx, extents):
    """The screen's pixels inside extents as (width, height, RGB bytes)."""
    x, y, w, h = extents
    shot = os.path.join(ctx.work, "pixels.png")
    ctx.desktop.screenshot(shot)
    ppm = subprocess.run(["convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "ppm:-"],
                         capture_output=True, check=True, timeout=30).stdout
    # P6 header: magic, width, height, maximum, each followed by white space.
    parts = ppm.split(maxsplit=4)
    check(parts[0] == b"P6", "the screenshot could not be read")
    return int(parts[1]), int(parts[2]), parts[4]


def count_pixels(data, test):
    return sum(1 for i in range(0, len(data) - 2, 3) if test(data[i], data[i + 1], data[i + 2]))


def view_of(q):
    """The picture of the print step shown: the view filling the right side of the main window."""
    from qorop.app import Node

    split = q.find(role="split pane", within=q.main_window())
    right = [c for c in split.children() if c.role == "layered pane" and c.placed()]
    check(right, "no picture on the right side of the window")
    areas = [n for n in q.find_all(role="filler", within=right[0]) if n.placed()]
    check(areas, "no picture view on screen")
    return min(areas, key=lambda n: n.extents()[2] * n.extents()[3])  # the innermost: the viewport


def wait_controller(q, timeout=40):
    """The controller on line: the status bar names it (or says on line)."""
    q.wait_for(lambda: q.find_all(re.compile(r"^(On Line|Online)|App ver"), "label"), timeout,
               "the controller on line")
