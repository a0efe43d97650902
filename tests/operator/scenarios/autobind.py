""""Автопривязка" through the window: the emulated machine's own board as the artwork (its placement on
the bed is unknown to the program), the camera at 640 x 480 with no trained scale; the camera is moved
roughly over the hole near the board's left-bottom corner (by the offset page's "Сдвинуть камеру к
точке", a move by a typed distance); one press measures the camera scale, binds the three markers and
reports the registration error."""

import math
import os
import re
import subprocess
import time

from qorop import check, scenario
from qorop.checks import camera_switch
from qorop.operator import beside, settled

_N = re.compile(r"^[XY]: (-?\d+)$")
_DONE = re.compile(r"^Автопривязка выполнена: ошибка макс\. (\d+[.,]\d) мкм, СКО (\d+[.,]\d) мкм")

# The emulator's default board placement and camera (the program does not know them).
BOARD_X, BOARD_Y, TURN, STEPS_PER_PX, OFFSET = 800, 1500, 0.6, 0.283, (-1020, -1857)


def pair(labels):
    return tuple(int(_N.match(l.name).group(1)) for l in labels[:2])


def carriage_for(bit):
    """Carriage position that puts the camera over the artwork point (x, y from the bottom): the board
    lies face up with its picture's bottom-left corner at (BOARD_X, BOARD_Y), turned about it."""
    bx, by = bit[0] + 0.5, bit[1] + 0.5
    a = math.radians(TURN)
    bed = (BOARD_X + STEPS_PER_PX * (math.cos(a) * bx - math.sin(a) * by),
           BOARD_Y + STEPS_PER_PX * (math.sin(a) * bx + math.cos(a) * by))
    return round(bed[0] + OFFSET[0]), round(bed[1] + OFFSET[1])


def type_number(q, node, value):
    """A number into a spin box (the minus as a key: xdotool would read "-12" as an option)."""
    q.click(node)
    q.desktop.key("ctrl+a")
    if value < 0:
        q.desktop.key("minus")
    q.desktop.type(str(abs(value)))


def camera_labels(q):
    panel = q.find("Координаты", "panel")
    labels = [l for l in q.find_all(role="label", within=panel) if _N.match(l.name)]
    check(len(labels) >= 2, "the panel \"Координаты\" shows no camera coordinates")
    return labels[:2]


@scenario("autobind_binds_three_markers", start=False)
def autobind_binds_three_markers(ctx):
    picture = os.path.join(ctx.work, "board.png")
    project = os.path.join(ctx.work, "board.qor")
    subprocess.run([os.path.join(ctx.bindir, "qor-op-board-picture"), picture], check=True, capture_output=True)
    subprocess.run([ctx.cli, "project", "create", project, "--calib", picture], check=True, capture_output=True)
    # The operator's settings: the emulated camera at its first format (640 x 480), light 1 wired.
    with open(os.path.join(ctx.home, "setting.dat"), "w", encoding="utf-8") as f:
        f.write("[DAT]\nForm1.CoBCamera.ItemIndex=0\nForm1.CoBCameraResolution.ItemIndex=0\n")
    with open(os.path.join(ctx.home, "settings_port.ini"), "w", encoding="utf-8") as f:
        f.write("[Profiles]\nCount=1\n0=stm32f103c8tx\nCurrentProfile=stm32f103c8tx\n"
                "[stm32f103c8tx]\nLed1Port=4\nLed1Pin=2\n")
    q = ctx.qor = ctx.new_qor(extra_args=[project]).start()
    switch = camera_switch(q)
    q.wait_for(lambda: switch.enabled, 30, "the video switch to be enabled")
    q.wait_for(lambda: "640 x 480" in q.find(re.compile(r"^Resolution \d+ x \d+"), "combo box").name, 10,
               "the camera format 640 x 480 from the settings")
    q.click(switch)
    q.wait_for(lambda: switch.checked, 10, "the video to run")
    q.tab("Печать")
    q.tab("1. Импорт слоев")
    q.type_into(beside(q, "DPI:", "text")[0], "2540")  # the board picture: 10 micrometres a pixel
    q.tab("2. Калибровка")
    coords = camera_labels(q)
    result = q.find("Автопривязка", "panel")
    button = q.find("Автопривязка", "push button", within=result)

    # The operator jogs the camera roughly over the hole near the artwork's left-bottom corner (the
    # isolated hole 9 mm from the board's left edge and 6 mm from its bottom).
    target = carriage_for((899 + 3, 599 - 2))
    start = settled(q, coords, "before the move")
    q.tab("Настройки")
    q.tab("Смещения Камера Лазер")
    type_number(q, beside(q, "Смещение X:", "spin button")[0], target[0] - start[0])
    type_number(q, beside(q, "Смещение Y:", "spin button")[0], target[1] - start[1])
    q.desktop.key("Tab")
    q.click_named("Сдвинуть камеру к точке", "push button")
    q.wait_for(lambda: settled(q, coords, "after the move") == target, 30, f"the carriage to reach {target}")
    type_number(q, beside(q, "Смещение X:", "spin button")[0], OFFSET[0])
    type_number(q, beside(q, "Смещение Y:", "spin button")[0], OFFSET[1])
    q.desktop.key("Tab")

    q.tab("Печать")
    q.tab("2. Калибровка")
    q.click(q.find("Автопривязка", "push button", within=q.find("Автопривязка", "panel")))
    done = q.wait_for(lambda: [l for l in q.find_all(role="label") if _DONE.match(l.name)], 180,
                      "the run to report the registration error")
    q.screenshot("bound")
    error = float(_DONE.match(done[0].name).group(1).replace(",", "."))
    check(error <= 35, f"the reported error {error} µm exceeds a machine step")
    for name in ("Лево Низ", "Право Низ", "Лево Верх"):
        panel = q.find(name, "panel")
        cam = pair(beside(q, "Камера:", "label", within=panel))
        check(cam != (0, 0), f"the marker {name} is not bound (camera {cam})")
