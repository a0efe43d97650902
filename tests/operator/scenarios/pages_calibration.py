"""The calibration page: three markers bound with the jog and the camera (a right-click on the artwork,
the carriage jogged, "Связать"), then kept in an AIX file."""

import configparser
import os
import re
import subprocess
import time

from qorop import check, scenario
from qorop.dialogs import choose_file
from qorop.operator import beside, jog, settled
from qorop.pixels import region

BOARD = ("gerber", "boards", "usbvil")
_N = re.compile(r"^[XY]: (-?\d+)$")


def pair(labels):
    return tuple(int(_N.match(l.name).group(1)) for l in labels[:2])


def calibration_project(ctx):
    board = os.path.join(ctx.fixtures, *BOARD)
    calib = os.path.join(ctx.work, "calib.png")
    project = os.path.join(ctx.work, "calib.qor")
    subprocess.run([ctx.cli, "render", os.path.join(board, "pic18f14k50.gtl"), "--invert", "--transparency", "1",
                    os.path.join(board, "pic18f14k50.txt"), "--dpi", "600", "-o", calib], check=True,
                   capture_output=True)
    subprocess.run([ctx.cli, "project", "create", project, "--calib", calib], check=True, capture_output=True)
    return project


def artwork_box(q, view):
    """Where the artwork shows in the calibration view: the box of its dark pixels on a screenshot."""
    shot = q.screenshot("calibration-view")
    x, y, w, h = view
    pixels = region(shot, x, y, w, h)
    dark = [(i % w, i // w) for i, (r, g, b) in enumerate(pixels) if r + g + b < 200]
    check(len(dark) > 500, "the calibration view shows no artwork")
    xs, ys = [p[0] for p in dark], [p[1] for p in dark]
    return x + min(xs), y + min(ys), max(xs) - min(xs), max(ys) - min(ys)


@scenario("pages_calibration_bind_three_markers", start=False)
def pages_calibration_bind_three_markers(ctx):
    q = ctx.qor = ctx.new_qor(extra_args=[calibration_project(ctx)]).start()
    d = ctx.desktop
    q.tab("Печать")
    q.tab("2. Калибровка")
    coords = coordinate_labels_in(q)
    main = q.main_window().extents()
    # The artwork on the right half of the window; a double click fits it to the view.
    view = (main[0] + main[2] // 2 + 20, main[1] + 40, main[2] // 2 - 40, main[3] - 100)
    d.move(view[0] + view[2] // 2, view[1] + view[3] // 2)
    d.xdotool("click", "--repeat", 2, "--delay", 80, 1)
    time.sleep(1)
    ax, ay, aw, ah = artwork_box(q, view)
    cursor = beside(q, "Курсор:", "label")
    points = {"Лево Низ": (0.05, 0.9), "Право Низ": (0.95, 0.9), "Лево Верх": (0.05, 0.1)}
    moves = {"Лево Низ": (), "Право Низ": ("Вправо",), "Лево Верх": ("Вверх",)}
    bound = {}
    for name, (fx, fy) in points.items():
        for direction in moves[name]:
            jog(q, coords, direction)
        cam = settled(q, coords, f"before binding {name}")
        before = pair(cursor)
        d.click_at(int(ax + fx * aw), int(ay + fy * ah), 3)
        bit = q.wait_for(lambda: pair(cursor) != before and pair(cursor), 10,
                         f"the cursor to take the click for {name}")
        panel = q.find(name, "panel")
        q.click(q.find("Связать", "push button", within=panel))
        cam_labels = beside(q, "Камера:", "label", within=panel)
        bit_labels = beside(q, "Образ:", "label", within=panel)
        q.wait_for(lambda: pair(cam_labels) == cam and pair(bit_labels) == bit, 10,
                   f"the panel {name} to show the camera {cam} and the artwork point {bit}"
                   f" (it shows {pair(cam_labels)} and {pair(bit_labels)})")
        bound[name] = (cam, bit)
    q.screenshot("bound")
    cams = [bound[n][0] for n in points]
    check(len(set(cams)) == 3, f"the three markers were bound at camera positions {cams}")

    aix = os.path.join(ctx.work, "markers.aix")
    q.click_named("Сохранить AIX", "push button")
    choose_file(q, re.compile(".*"), aix)
    q.wait_for(lambda: os.path.exists(aix), 10, "the AIX file to be written")
    ini = configparser.ConfigParser()
    ini.read(aix)
    for name, key in (("Лево Низ", "LB"), ("Право Низ", "RB"), ("Лево Верх", "LT")):
        (cx, cy), (bx, by) = bound[name]
        stored = tuple(int(ini[f"{key}.{part}"][axis]) for part in ("Cam", "Bit") for axis in ("X", "Y"))
        check(stored == (cx, cy, bx, by) and ini[key]["Enabled"] == "1",
              f"the AIX file holds {stored} for {key}, not {(cx, cy, bx, by)}")


def coordinate_labels_in(q):
    """The camera's coordinate labels of the panel "Координаты" (the calibration page has X/Y labels of its own)."""
    panel = q.find("Координаты", "panel")
    labels = [l for l in q.find_all(role="label", within=panel) if _N.match(l.name)]
    check(len(labels) >= 2, "the panel \"Координаты\" shows no camera coordinates")
    return labels[0], labels[1]
